// The real vantrel binary updating the alias table, run in a private mount namespace: with
// Debian's own postmap, and with scripted stand-ins that record what they were given or
// misbehave in the ways a real postmap can.
#include "support/Built.h"
#include "support/Command.h"
#include "support/FaultSupport.h"
#include "support/Postmap.h"
#include "support/ProcessTestSupport.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace testing_support;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void expectSilentSuccess(const CommandResult& result) {
    EXPECT_TRUE(result.exitedWith(0)) << "wait status " << result.status;
    EXPECT_EQ("", result.out);
    EXPECT_EQ("", result.err);
}

// The report of a failed postmap: what it said, then what the table holds after it.
std::string failureReport(const std::string& said, const std::string& tableState) {
    return said + (said.back() == '\n' ? "" : "\n") + tableState + "\n";
}

const char noAliases[] = "The table holds none of the six aliases.";

void expectTableHoldsOnly(const Sandbox& sandbox, const std::string& address) {
    for (const std::string& alias : aliasNames())
        EXPECT_EQ(address, sandbox.lookup(alias)) << alias;
    EXPECT_EQ(allAliasesTo(address), tableContents(sandbox));
}

TEST(MapUpdateWithRealPostmap, TableHoldsTheSixAliasesAndNothingElse) {
    Sandbox sandbox;
    expectSilentSuccess(sandbox.run({"admin@example.com"}));
    expectTableHoldsOnly(sandbox, "admin@example.com");
}

TEST(MapUpdateWithRealPostmap, SecondRunReplacesTheAddress) {
    Sandbox sandbox;
    expectSilentSuccess(sandbox.run({"admin@example.com"}));
    expectSilentSuccess(sandbox.run({"hostmaster@example.org"}));
    expectTableHoldsOnly(sandbox, "hostmaster@example.org");
}

TEST(MapUpdateWithRealPostmap, NationalDomainIsStoredInItsAsciiForm) {
    Sandbox sandbox;
    expectSilentSuccess(sandbox.run({"admin@bücher.example"}));
    expectTableHoldsOnly(sandbox, "admin@xn--bcher-kva.example");
}

TEST(MapUpdateWithStandIn, PostmapGetsFourArgumentsAndSixLines) {
    Sandbox sandbox;
    sandbox.setPostmap(recordingPostmap(sandbox));
    expectSilentSuccess(sandbox.run({"admin@example.com"}));

    EXPECT_EQ((std::vector<std::string>{"/usr/sbin/postmap", "-r", "-i",
                                        "hash:/var/spool/postfix/tarvo/aliases"}),
              recordedArguments(sandbox));
    EXPECT_EQ(aliasRecords("admin@example.com"), recordedInput(sandbox));
}

TEST(MapUpdateWithStandIn, OutcomeIsJudgedByExitStatusAndReportedWithPostmapsComplaint) {
    struct Case {
        const char* what;
        std::string script;
        bool succeeds;
        std::string message; // of the PostfixConfigurationError when it fails
    };
    const Case cases[] = {
        {"one line on standard error, exit 1",
         "cat >/dev/null\n"
         "echo 'postmap: fatal: open database aliases.db: Permission denied' >&2\n"
         "exit 1\n",
         false, "postmap: fatal: open database aliases.db: Permission denied\n"},
        {"two lines without a final line feed, exit 3",
         "cat >/dev/null\nprintf 'postmap: warning: one\\npostmap: fatal: two' >&2\nexit 3\n",
         false, "postmap: warning: one\npostmap: fatal: two"},
        {"silent non-zero exit", "cat >/dev/null\nexit 75\n", false, "unknown error"},
        {"killed", "kill -KILL $$\n", false, "unknown error"},
        {"terminated after a complaint",
         "cat >/dev/null\necho 'postmap: fatal: interrupted' >&2\nkill -TERM $$\n", false,
         "postmap: fatal: interrupted\n"},
        {"warnings, exit 0",
         "cat >/dev/null\necho 'postmap: warning: aliases.db: duplicate entry' >&2\nexit 0\n", true,
         ""},
        {"reads one line, closes its input, exit 0", "read line\nexec 0<&-\nexit 0\n", true, ""},
        {"reads one line, closes its input, runs on a moment, exit 0",
         "read line\nexec 0<&-\nsleep 0.2\nexit 0\n", true, ""},
        {"closes its input unread, runs on a moment, exit 0", "exec 0<&-\nsleep 0.2\nexit 0\n",
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.setPostmap("#!/bin/sh\n" + c.script);
        const CommandResult result = sandbox.run({"admin@example.com"});
        if (c.succeeds)
            expectSilentSuccess(result);
        else
            expectFatalReport(result, "tarvo::mail::postfix::PostfixConfigurationError",
                              failureReport(c.message, noAliases));
    }
}

// What postmap says is reported as it said it, but for what a terminal would act on and what
// repeats itself: control characters other than tab and line feed are shown as \xHH, and a
// line that comes again right after itself is shown once, with a count.
TEST(MapUpdateWithStandIn, TheReportShowsControlsEscapedAndRepeatsOnce) {
    struct Case {
        const char* what;
        std::string said; // a printf format
        std::string message;
    };
    const Case cases[] = {
        {"colours, a carriage return, a tab", R"(postmap: fatal: \033[31mred\033[0m\r\tx\n)",
         "postmap: fatal: \\x1b[31mred\\x1b[0m\\x0d\tx\n"},
        {"a NUL and DEL", R"(postmap: fatal: a\000b\177c\n)", "postmap: fatal: a\\x00b\\x7fc\n"},
        {"a warning three times, then the cause",
         R"(postmap: warning: BDB0178\npostmap: warning: BDB0178\npostmap: warning: BDB0178\n)"
         R"(postmap: fatal: gave up\n)",
         "postmap: warning: BDB0178 [3 times]\npostmap: fatal: gave up\n"},
        {"the same line apart",
         R"(postmap: warning: a\npostmap: warning: b\npostmap: warning: a\n)",
         "postmap: warning: a\npostmap: warning: b\npostmap: warning: a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\nprintf '" + c.said + "' >&2\nexit 1\n");
        expectFatalReport(sandbox.run({"admin@example.com"}),
                          "tarvo::mail::postfix::PostfixConfigurationError",
                          failureReport(c.message, noAliases));
    }
}

// A postmap that writes 100 MiB on its standard error: the report keeps its beginning and
// its end and says how much it left out, and vantrel's memory stays small, as measured from
// outside (the peak resident size of the largest child of a forked piece of the test).
TEST(MapUpdateWithStandIn, AReportOfAHundredMebibytesCostsLittle) {
    struct Case {
        const char* what;
        std::string writer;
        std::string begins; // the report's message
        std::string holds;
    };
    const Case cases[] = {
        {"one line", "head -c 104857600 /dev/zero | tr '\\0' x",
         std::string(4096, 'x') + " [104853504 more bytes]\n", ""},
        {"3,500,000 lines of their own", "seq -f 'postmap: warning: line %.0f' 3500000",
         "postmap: warning: line 1\npostmap: warning: line 2\n",
         " bytes left out ...]\npostmap: warning: line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Under the sanitizers each of millions of lines costs so much that postmap's bound
        // runs out first on a loaded machine; the normal build reads them all.
        if (builtWithSanitizers && !c.holds.empty()) {
            std::cout << c.what << ": left to the normal build\n";
            continue;
        }
        Sandbox sandbox;
        sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\n" + c.writer + " >&2\nexit 1\n");
        // The peak, the status, whether both streams had the report, and the report.
        const testing_support::ChildOutcome measured = testing_support::runForked(
            [&] {
                const CommandResult result = sandbox.run({"admin@example.com"});
                rusage usage = {};
                getrusage(RUSAGE_CHILDREN, &usage);
                return std::to_string(usage.ru_maxrss) + "\n" + std::to_string(result.status) +
                       "\n" + (result.out == result.err ? "same" : "different") + "\n" + result.err;
            },
            300);
        ASSERT_TRUE(measured.finished()) << "status " << measured.status;
        const std::vector<std::string> fields = lines(measured.report);
        ASSERT_LE(3u, fields.size());
        const long peakKiB = std::stol(fields[0]);
        std::cout << c.what << ": the largest process peaked at " << peakKiB / 1024
                  << " MiB resident\n";
        if (!builtWithSanitizers) {
            EXPECT_LT(peakKiB, 64 * 1024);
        }
        EXPECT_TRUE(exitedWith(std::stoi(fields[1]), 1)) << "wait status " << fields[1];
        EXPECT_EQ("same", fields[2]);
        const std::string err =
            measured.report.substr(fields[0].size() + fields[1].size() + fields[2].size() + 3);
        EXPECT_LT(err.size(), std::size_t{2} * 1024 * 1024);
        const std::string report =
            fatalReport("tarvo::mail::postfix::PostfixConfigurationError", c.begins);
        EXPECT_EQ(0u, err.rfind(report.substr(0, report.size() - 2), 0)) << err.substr(0, 200);
        EXPECT_NE(std::string::npos, err.find(c.holds));
        EXPECT_NE(std::string::npos, err.find(noAliases));
    }
}

// postmap writes the table in place, a page at a time: one that fails or is killed between
// two writes leaves some aliases new and others old, and the report says which hold which,
// as read back from the table. A stand-in writes some of the records with the real postmap
// (copied beside it) and fails; for the lookup it is the real postmap, or fails itself.
TEST(MapUpdateWithStandIn, AFailedWriteReportsWhatTheTableNowHolds) {
    struct Case {
        const char* what;
        bool table;             // a table with the six aliases at old@example.com first
        std::string written;    // the part of the records the stand-in writes
        std::string lookupSays; // what the stand-in's lookup says before it fails; "": it works
        std::string state;      // the report's last line
    };
    const Case cases[] = {
        {"three of six written", true, "head -n 3", "",
         "The table holds a mix, which a second run mends: the new address for mailer-daemon, "
         "postmaster, root; old@example.com for anonymous, drweb-daemon, mailman."},
        {"none written", true, "head -n 0", "",
         "The table still holds the old value for all six aliases: old@example.com."},
        {"all six written", true, "cat", "",
         "The table holds the new address for all six aliases."},
        {"two written into no table", false, "head -n 2", "",
         "The table holds a mix, which a second run mends: the new address for mailer-daemon, "
         "postmaster; (none) for root, anonymous, drweb-daemon, mailman."},
        {"the table not readable back", true, "head -n 3", "postmap: fatal: cannot read",
         "What the table holds could not be read: postmap: fatal: cannot read"},
        // The reason is the fatal line, not a warning that the report above has shown.
        {"the table not readable back after a warning", true, "head -n 3",
         "postmap: redirecting hash:t to cdb:t\npostmap: fatal: cannot read",
         "What the table holds could not be read: postmap: fatal: cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        const std::string realPostmap = sandbox.scratch() + "/real-postmap";
        std::filesystem::copy_file("/usr/sbin/postmap", realPostmap);
        if (c.table) {
            const CommandResult written =
                runCommand({"/usr/sbin/postmap", "-r", "-i", sandbox.tableName()},
                           aliasRecords("old@example.com"));
            ASSERT_TRUE(written.exitedWith(0)) << written.err;
        }
        const std::string lookup = !c.lookupSays.empty()
                                       ? "printf '%b\\n' '" + c.lookupSays + "' >&2; exit 1"
                                       : "exec '" + realPostmap + "' \"$@\"";
        std::string script = "#!/bin/sh\ncase \"$1\" in -q) ";
        script.append(lookup).append(";; esac\n").append(c.written);
        script.append(" | '").append(realPostmap).append("' \"$@\"\ncat >/dev/null\n");
        script.append("echo 'postmap: fatal: write failed' >&2\nexit 1\n");
        sandbox.setPostmap(script);
        const CommandResult result = sandbox.run({"new@example.com"});
        expectFatalReport(result, "tarvo::mail::postfix::PostfixConfigurationError",
                          failureReport("postmap: fatal: write failed\n", c.state));
    }
}

// A postmap that ran out of space may leave Berkeley DB's creation file, which holds every
// later postmap that makes the table up: the report names it then, and only then. (For a
// postmap ended at its deadline, PostmapDeadlineTest.)
TEST(MapUpdateWithStandIn, ACreationFileLeftAfterAFullDiskIsNamed) {
    const std::string noSpace = "postmap: fatal: aliases.db: " + std::string(std::strerror(ENOSPC));
    const std::string named = "/var/spool/postfix/tarvo/__db.aliases.db is left from a postmap "
                              "that did not finish, and every postmap that makes the table waits "
                              "for it to go: remove it when no postmap runs.\n";
    struct Case {
        const char* what;
        std::string said;
        bool fileLeft;
        std::string report;
    };
    const Case cases[] = {
        {"no space, file left", noSpace, true, noSpace + "\n" + named},
        {"no space, no file", noSpace, false, noSpace + "\n"},
        {"another failure, file left", "postmap: fatal: other", true, "postmap: fatal: other\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        if (c.fileLeft)
            std::ofstream(sandbox.tableDirectory() + "/__db.aliases.db").flush();
        sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\necho '" + c.said + "' >&2\nexit 1\n");
        expectFatalReport(sandbox.run({"admin@example.com"}),
                          "tarvo::mail::postfix::PostfixConfigurationError",
                          c.report + noAliases + "\n");
    }
}

TEST(MapUpdateWithStandIn, MissingPostmapIsAnExecvFailure) {
    Sandbox sandbox;
    const std::string emptyDirectory = sandbox.scratch() + "/empty";
    std::filesystem::create_directory(emptyDirectory);
    // An empty directory over /usr/sbin hides postmap for real; vantrel needs nothing else
    // from there, but may live there itself (the installed package), so a copy runs.
    const CommandResult result = sandbox.runInside(
        {"sh", "-c",
         "cp \"$2\" \"$3\" && mount --bind \"$1\" /usr/sbin && exec \"$3\" admin@example.com",
         "hide-postmap", emptyDirectory, built::vantrel, sandbox.scratch() + "/vantrel"});
    const std::string noSuchFile = std::strerror(ENOENT);
    expectFatalReport(result, "tarvo::SystemError", "execv: " + noSuchFile + ": " + noSuchFile);
}

// Descriptors this test process was handed by whoever started it would reach postmap
// through vantrel, which passes on what it inherits. Only vantrel's own are of interest.
void hideInheritedDescriptorsFromChildren() {
    for (int fd : testing_support::openDescriptors()) {
        if (fd > 2) {
            ASSERT_EQ(0, fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC)) << fd;
        }
    }
}

TEST(MapUpdateWithStandIn, PostmapSeesOnlyItsStandardStreams) {
    hideInheritedDescriptorsFromChildren();
    Sandbox sandbox;
    // The shell's own descriptors are close-on-exec, so ls, which inherits postmap's
    // descriptors, lists exactly those plus its open directory; it writes to postmap's
    // standard output, which is vantrel's.
    sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\nexec ls -l /proc/self/fd\n");
    const CommandResult result = sandbox.run({"admin@example.com"});
    EXPECT_TRUE(result.exitedWith(0)) << result.err;

    const std::regex entry(R"(.* (\d+) -> (.*))");
    const std::regex listedDirectory(R"(/proc/\d+/fd)");
    std::map<int, std::string> targets;
    for (const std::string& line : lines(result.out)) {
        std::smatch match;
        if (std::regex_match(line, match, entry) &&
            !std::regex_match(match[2].str(), listedDirectory))
            targets[std::stoi(match[1])] = match[2];
    }
    std::vector<int> descriptors;
    descriptors.reserve(targets.size());
    for (const auto& numberAndTarget : targets)
        descriptors.push_back(numberAndTarget.first);
    ASSERT_EQ((std::vector<int>{0, 1, 2}), descriptors) << result.out;
    EXPECT_TRUE(startsWith(targets[0], "pipe:")) << targets[0];
    EXPECT_TRUE(startsWith(targets[2], "pipe:")) << targets[2];
}

// A postmap that reads its input once, as dd does with count=1, gets every record: they
// come in one write, so a vantrel killed at any moment leaves no half-fed table.
TEST(MapUpdateWithStandIn, PostmapThatReadsOnceGetsAllSixRecords) {
    Sandbox sandbox;
    sandbox.setPostmap("#!/bin/sh\nexec dd bs=65536 count=1 status=none of='" + sandbox.scratch() +
                       "/input'\n");
    expectSilentSuccess(sandbox.run({"admin@example.com"}));
    EXPECT_EQ(aliasRecords("admin@example.com"), recordedInput(sandbox));
}

// Started with 0, 1 and 2 closed, vantrel opens them on /dev/null, so its own pipes land
// above 2 and postmap still gets three streams: the records on 0, vantrel's /dev/null on
// 1, and the pipe that collects its complaints on 2.
TEST(MapUpdateWithStandIn, StartedWithStandardStreamsClosedPostmapStillGetsThree) {
    Sandbox sandbox;
    const std::string streams = sandbox.scratch() + "/streams";
    // Each readlink runs in a command substitution, whose redirection leaves the shell's
    // own descriptors as postmap got them.
    sandbox.setPostmap("#!/bin/sh\n"
                       "for fd in 0 1 2; do\n"
                       "    streams=\"$streams$(readlink /proc/$$/fd/$fd || echo closed) \"\n"
                       "done\n"
                       "printf '%s\\n' $streams > '" +
                       streams + "'\ncat > '" + sandbox.scratch() + "/input'\n");
    const std::string closingAll = "exec \"$0\" admin@example.com <&- >&- 2>&-";
    const CommandResult result = sandbox.runInside({"sh", "-c", closingAll, built::vantrel});
    EXPECT_TRUE(result.exitedWith(0)) << "wait status " << result.status;
    EXPECT_EQ(aliasRecords("admin@example.com"), recordedInput(sandbox));

    const std::vector<std::string> targets = lines(readFile(streams));
    ASSERT_EQ(3u, targets.size()) << readFile(streams);
    EXPECT_TRUE(startsWith(targets[0], "pipe:")) << targets[0];
    EXPECT_EQ("/dev/null", targets[1]);
    EXPECT_TRUE(startsWith(targets[2], "pipe:")) << targets[2];
    EXPECT_NE(targets[0], targets[2]);

    // With the real postmap the table is written, and a failure still has its status.
    Sandbox real;
    EXPECT_TRUE(real.runInside({"sh", "-c", closingAll, built::vantrel}).exitedWith(0));
    expectTableHoldsOnly(real, "admin@example.com");
    EXPECT_TRUE(real.runInside({"sh", "-c", "exec \"$0\" '|cmd' <&- >&- 2>&-", built::vantrel})
                    .exitedWith(1));
}

} // namespace
