// The real binary and Postfix's own settings: an aliased account at a domain that Postfix
// delivers itself, a recipient that Postfix does not know where it delivers it and a virtual
// alias back into the table are refused before postmap runs; postconf runs once a run, for
// the table's type and the address, and its failure fails it;
// --check says on standard error what keeps Postfix from taking the aliases from the table,
// its status unchanged. Settings of the test's own are bound over /etc/postfix/main.cf in
// the sandbox, or a stand-in takes postconf's place.
#include "Configuration.h"
#include "support/AddressRefusal.h"
#include "support/Command.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace testing_support;

std::string table() {
    return tarvo::config::aliasTable;
}

// The lines of a check that finds none of the aliases in the table.
std::string allNew(const std::string& address) {
    std::string changes;
    for (const std::string& alias : aliasNames())
        changes.append(alias).append(": (none) -> ").append(address).append("\n");
    return changes;
}

// A hash: map of the sandbox's scratch directory, made of "key value" lines.
std::string scratchMap(const Sandbox& sandbox, const std::string& name, const std::string& lines) {
    const std::string file = sandbox.scratch() + "/" + name;
    std::ofstream(file) << lines;
    const CommandResult made = sandbox.runInside({tarvo::config::postmapPath, "hash:" + file});
    EXPECT_TRUE(made.exitedWith(0)) << made.err;
    return "hash:" + file;
}

// A stand-in postconf that notes each run in the scratch directory.
std::string notingPostconf(const Sandbox& sandbox) {
    return "#!/bin/sh\necho run >>'" + sandbox.scratch() + "/postconf-runs'\n" + standInSettings();
}

int postconfRuns(const Sandbox& sandbox) {
    return static_cast<int>(lines(readFile(sandbox.scratch() + "/postconf-runs")).size());
}

TEST(PostfixSettings, AnAliasedAccountAtALocalDomainIsRefusedBeforePostmapRuns) {
    using namespace refusal;
    Sandbox sandbox;
    const std::string domains = scratchMap(sandbox, "domains", "listed.test OK\n");
    sandbox.setPostfixSettings(Sandbox::defaultPostfixSettings() + "recipient_delimiter = +\n" +
                               "mydestination = localhost, $myhostname, " + domains + "\n" +
                               "inet_interfaces = loopback-only\n");
    struct Case {
        std::string address;
        std::string entry;
        std::string setting;
    };
    const Case cases[] = {
        {"postmaster@vantrel.test", "postmaster@vantrel.test", "mydestination"},
        {"a@example.com, MAILMAN@VANTREL.TEST.", "MAILMAN@VANTREL.TEST.", "mydestination"},
        {"postmaster+x@vantrel.test", "postmaster+x@vantrel.test", "mydestination"},
        {"anonymous@listed.test", "anonymous@listed.test", "mydestination (" + domains + ")"},
        {"postmaster@[127.0.0.1]", "postmaster@[127.0.0.1]", "inet_interfaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        for (const bool check : {false, true}) {
            std::vector<std::string> args = {c.address};
            if (check)
                args.insert(args.begin(), "--check");
            expectFatalReport(sandbox.run(args), "std::invalid_argument",
                              subject + ofEntry(c.entry, loopBackAt(c.setting)));
        }
        // The real postmap ran, for the lookup table, but never wrote the table.
        EXPECT_NE(0, access((sandbox.tableDirectory() + "/aliases.db").c_str(), F_OK));
    }
    // The same account at a domain that Postfix sends elsewhere, and root at the host's name.
    Sandbox real;
    real.setPostfixSettings(Sandbox::defaultPostfixSettings() + "recipient_delimiter = +\n");
    for (const std::string address : {"postmaster@example.com", "root@vantrel.test"}) {
        EXPECT_TRUE(real.run({address}).exitedWith(0)) << address;
        EXPECT_EQ(address, real.lookup("postmaster"));
    }
}

// A recipient of each address class that Postfix would bounce as unknown, a virtual alias that
// leads back into the table, and an aliased account at a name that append_dot_mydomain makes
// local: each refused by the run and by the check, and the table never written. Recipients
// that Postfix knows in each class are stored.
TEST(PostfixSettings, RecipientsThatPostfixDoesNotKnowAreRefusedBeforePostmapRuns) {
    using namespace refusal;
    Sandbox sandbox;
    const std::string virtualMap =
        scratchMap(sandbox, "virtual", "back@va.test postmaster\nsales@va.test bob@example.com\n");
    const std::string mailboxes = scratchMap(sandbox, "mailboxes", "box@vmb.test box/\n");
    sandbox.setPostfixSettings(
        Sandbox::defaultPostfixSettings() +
        "append_dot_mydomain = yes\nmydomain = test\nrecipient_delimiter = +\n"
        "virtual_alias_domains = va.test\nvirtual_alias_maps = " +
        virtualMap + "\nvirtual_mailbox_domains = vmb.test\nvirtual_mailbox_maps = " + mailboxes +
        "\n");
    const std::pair<std::string, std::string> cases[] = {
        {"nosuchuser", unknownLocal},
        {"nosuchuser@localhost", unknownLocal},
        {"nobody@va.test", unknownVirtualAlias},
        {"nobody@vmb.test", unknownMailbox},
        {"back@va.test", throughVirtualAliases(virtualMap, "postmaster", forwardingLoop)},
        {"postmaster@vantrel",
         loopBackAt("append_dot_mydomain completes to vantrel.test, which mydestination")},
    };
    for (const auto& [address, why] : cases) {
        SCOPED_TRACE(address);
        for (const bool check : {false, true}) {
            std::vector<std::string> args = {address};
            if (check)
                args.insert(args.begin(), "--check");
            expectFatalReport(sandbox.run(args), "std::invalid_argument",
                              subject + ofEntry(address, why));
        }
        EXPECT_NE(0, access((sandbox.tableDirectory() + "/aliases.db").c_str(), F_OK));
    }
    const std::string kept = "www-data, root, sales@va.test, box+x@vmb.test, admin@example.com";
    const CommandResult stored = sandbox.run({kept});
    EXPECT_TRUE(stored.exitedWith(0)) << stored.err;
    EXPECT_EQ(allAliasesTo(kept), tableContents(sandbox));
}

// Every run asks Postfix's settings once: for the type that Postfix opens the table as, where it
// delivers each entry and whether it knows the recipient, and for the check's own lines.
TEST(PostfixSettings, PostconfRunsOnceForEachRun) {
    Sandbox sandbox;
    sandbox.setPostconf(notingPostconf(sandbox));
    const std::vector<std::string> runs[] = {
        {"admin@example.com"},
        {"root@localhost, a@example.org"},
        {"postmaster@example.com"},
        {"mailman-owner@lists.example.com"},
        {"--check", "postmaster@example.com"},
        {"--check", "admin@example.com"},
    };
    int count = 0;
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.back());
        const CommandResult result = sandbox.run(args);
        EXPECT_TRUE(result.exitedWith(0) || result.exitedWith(3)) << result.err;
        EXPECT_EQ("", result.err);
        EXPECT_EQ(++count, postconfRuns(sandbox));
    }
}

// Every run needs Postfix's settings: one that cannot read them fails, and postmap never runs.
TEST(PostfixSettings, APostconfThatFailsFailsTheRun) {
    Sandbox sandbox;
    const char said[] = "postconf: fatal: open /etc/postfix/main.cf: Permission denied\n";
    sandbox.setPostconf(std::string("#!/bin/sh\necho '") + said + "' >&2\nexit 1\n");
    sandbox.setPostmap(recordingPostmap(sandbox));
    for (const std::string address : {"postmaster@example.com", "admin@example.com"}) {
        for (const bool check : {false, true}) {
            std::vector<std::string> args = {address};
            if (check)
                args.insert(args.begin(), "--check");
            expectFatalReport(sandbox.run(args), "tarvo::mail::postfix::PostfixConfigurationError",
                              std::string(said) + "\n");
        }
    }
    // Every run needs it now, for the type that Postfix opens the table as: an ordinary
    // address too, and the check.
    for (const bool check : {false, true}) {
        std::vector<std::string> args = {"admin@example.com"};
        if (check)
            args.insert(args.begin(), "--check");
        expectFatalReport(sandbox.run(args), "tarvo::mail::postfix::PostfixConfigurationError",
                          std::string(said) + "\n");
    }
    EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
}

// A postconf or getent that fails without a word is named, with its status or its signal.
TEST(PostfixSettings, AProgramThatFailsSilentlyIsNamedWithHowItEnded) {
    struct Case {
        const char* program;
        const char* script;
        std::string address;
        std::string message;
    };
    const Case cases[] = {
        {"postconf", "exit 1", "postmaster@example.com",
         "postconf exited with status 1 and wrote nothing"},
        {"postconf", "kill -KILL $$", "postmaster@example.com", "postconf was killed by SIGKILL"},
        {"postconf", "echo 'postconf: warning: half way' >&2; kill -SEGV $$",
         "postmaster@example.com",
         "postconf was killed by SIGSEGV:\npostconf: warning: half way\n"},
        {"getent", "exit 3", "postmaster@[192.0.2.7]",
         "getent exited with status 3 and wrote nothing"},
        {"getent", "kill -KILL $$", "postmaster@[192.0.2.7]", "getent was killed by SIGKILL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.script);
        Sandbox sandbox;
        sandbox.setPostfixSettings(Sandbox::defaultPostfixSettings() +
                                   "inet_interfaces = localhost\n");
        const std::string script = std::string("#!/bin/sh\n") + c.script + "\n";
        if (std::string(c.program) == "postconf")
            sandbox.setPostconf(script);
        else
            sandbox.setGetent(script);
        sandbox.setPostmap(recordingPostmap(sandbox));
        expectFatalReport(sandbox.run({c.address}),
                          "tarvo::mail::postfix::PostfixConfigurationError", c.message);
        EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
    }
}

// A FIFO where mydestination names a file of domains: nothing waits for a writer, the run
// fails naming the file, and the table is as it was.
TEST(PostfixSettings, AFifoThatASettingNamesFailsTheRunAtOnce) {
    Sandbox sandbox;
    ASSERT_TRUE(sandbox.run({"admin@example.com"}).exitedWith(0));
    const std::string fifo = sandbox.scratch() + "/domains";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)) << std::strerror(errno);
    sandbox.setPostfixSettings(Sandbox::defaultPostfixSettings() + "mydestination = " + fifo +
                               "\n");
    for (const bool check : {false, true}) {
        std::vector<std::string> args = {"postmaster@example.com"};
        if (check)
            args.insert(args.begin(), "--check");
        expectFatalReport(sandbox.run(args), "tarvo::mail::postfix::PostfixConfigurationError",
                          fifo + ", which mydestination names, cannot be read: not a regular file");
        EXPECT_EQ("admin@example.com", sandbox.lookup("root"));
    }
}

TEST(PostfixSettings, TheCheckSaysWhenPostfixWouldNotTakeTheAliasesFromTheTable) {
    Sandbox sandbox;
    // As newaliases makes them of "root: bob@example.com" and of Debian's "postmaster: root".
    const std::string shadowing = scratchMap(sandbox, "aliases", "root bob@example.com\n");
    const std::string debian = scratchMap(sandbox, "debian", "postmaster root\n");
    struct Case {
        std::string settings;
        std::string warning; // empty: none
    };
    const Case cases[] = {
        {"alias_maps = hash:/etc/aliases",
         "neither alias_maps nor virtual_alias_maps names " + table() +
             ": Postfix takes none of its aliases until main.cf names it in one of them"},
        {"virtual_alias_maps = " + table(), ""},
        {"alias_maps = " + shadowing + ", " + table(),
         "alias_maps asks " + shadowing + " before " + table() +
             ", and it answers for root (bob@example.com): in main.cf, put the table first in "
             "alias_maps"},
        {"alias_maps = " + debian + ", " + table(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        sandbox.setPostfixSettings(Sandbox::defaultPostfixSettings() + c.settings + "\n");
        const CommandResult result = sandbox.run({"--check", "admin@example.com"});
        EXPECT_TRUE(result.exitedWith(3)) << result.err;
        EXPECT_EQ(allNew("admin@example.com"), result.out);
        EXPECT_EQ(c.warning.empty() ? "" : "vantrel: warning: " + c.warning + "\n", result.err);
    }
}

} // namespace
