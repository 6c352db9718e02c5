// The real binary refusing and keeping addresses, given on the command line and stored in
// the test database server (tests/db), in a sandbox. A refused address ends the run before
// postmap: the report, exit status 1, no postmap started and the table as it was. A kept
// one is stored as given, with the real postmap.
#include "support/AddressRefusal.h"
#include "support/Command.h"
#include "support/DatabaseServer.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

enum class Branch { commandLine, database };

const char* branchName(Branch branch) {
    return branch == Branch::commandLine ? "command line" : "database";
}

// Runs vantrel, or vantrel --check, with the address given on the chosen branch.
CommandResult runWith(Branch branch, const Sandbox& sandbox, const std::string& address,
                      bool check = false) {
    std::vector<std::string> args;
    if (check)
        args.push_back("--check");
    if (branch == Branch::commandLine) {
        args.push_back(address);
        return sandbox.run(args);
    }
    storeMiscValue("admin_email", address);
    return sandbox.run(args, {"MYSQL_UNIX_PORT=" + databaseSocket()});
}

class AdminAddress : public ::testing::Test {
protected:
    void TearDown() override {
        removeMiscValue("admin_email");
        removeMiscValue("mysql41_compatible");
    }

    // A table written for a good address, then the refused one on the same branch, which
    // vantrel refuses with the refusal's message, and so does a check.
    static void expectRefused(Branch branch, const std::string& address,
                              const std::string& message) {
        Sandbox sandbox;
        sandbox.setCredentials(adminPassword() + "\n");
        const CommandResult good = runWith(branch, sandbox, "admin@example.com");
        ASSERT_TRUE(good.exitedWith(0)) << good.err;

        expectFatalReport(runWith(branch, sandbox, address), "std::invalid_argument",
                          refusal::subject + message);
        EXPECT_EQ(allAliasesTo("admin@example.com"), tableContents(sandbox));
        expectFatalReport(runWith(branch, sandbox, address, true), "std::invalid_argument",
                          refusal::subject + message);

        sandbox.setPostmap(recordingPostmap(sandbox));
        runWith(branch, sandbox, address);
        EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
    }
};

TEST_F(AdminAddress, RefusedOnBothBranchesBeforePostmapRuns) {
    struct Case {
        std::string address;
        std::string message;
        bool onCommandLine; // an argument that begins with "-" is an option there
    };
    const std::string control = "contains the control character ";
    using namespace refusal;
    const auto entry = ofEntry;
    // Six records of it would not fit in one write to postmap.
    std::string longAddress = "a@example.com";
    while (longAddress.size() < 700)
        longAddress += ", a@example.com";
    const Case cases[] = {
        {"admin@example.com\nroot evil@example.org", control + "0x0A", true},
        {"admin\t@example.com", control + "0x09", true},
        {"admin@example.com\x7F", control + "0x7F", true},
        {"-oevil@example.com", entry("-oevil@example.com", option), false},
        {"|/bin/sh -c evil", entry("|/bin/sh", command), true},
        {" |/bin/sh -c evil", entry("|/bin/sh", command), true},
        {"/var/mail/evil", entry("/var/mail/evil", file), true},
        {":include:/etc/evil", entry(":include:/etc/evil", include), true},
        {"admin@example.com, |/bin/sh", entry("|/bin/sh", command), true},
        {"a@example.com /tmp/x", entry("/tmp/x", file), true},
        {"a@example.com |cmd", entry("|cmd", command), true},
        {"a@example.com -x", entry("-x", option), true},
        {"a@example.com :include:/x", entry(":include:/x", include), true},
        {"~/x", entry("~/x", home), true},
        {"a@example.com ~root/x", entry("~root/x", home), true},
        {"@", entry("@", noAddress), true},
        {"a@", entry("a@", noAddress), true},
        {"@b", entry("@b", noAddress), true},
        {"a@b@example.com", entry("a@b@example.com", noAddress), true},
        {"\"\"|/bin/sh -c evil", entry("\"\"|/bin/sh", syntax('"')), true},
        {"Admin <|/bin/sh -c evil>", entry("<|/bin/sh", syntax('<')), true},
        {"ad\u200Bmin@example.com",
         entry("ad<U+200B>min@example.com", unseen("U+200B ZERO WIDTH SPACE")), true},
        {"admin\u0085@example.com",
         entry("admin<U+0085>@example.com", unseen("U+0085, a control character")), true},
        {"admin\uFF20example.com",
         entry("admin\uFF20example.com", atLookAlike("U+FF20 FULLWIDTH COMMERCIAL AT")), true},
        {std::string(65, 'a') + "@example.com",
         entry(std::string(65, 'a') + "@example.com", longLocalPart(65)), true},
        {longAddress,
         "is too long: the aliases take " + std::to_string(6 * longAddress.size() + 67) +
             " bytes, more than the 4096 that reach postmap in one write",
         true},
    };
    for (const Case& c : cases) {
        for (const Branch branch : {Branch::commandLine, Branch::database}) {
            if (branch == Branch::commandLine && !c.onCommandLine)
                continue;
            SCOPED_TRACE(c.address + " on the " + branchName(branch));
            expectRefused(branch, c.address, c.message);
        }
    }
}

// What Postfix would not deliver as written: a loop back into the aliases, at the host's own
// name too, a route elsewhere, a domain it cannot parse, two entries it joins, a recipient it
// does not know; and a domain that would be stored as another than the one meant, or that no
// registry gives out.
TEST_F(AdminAddress, NotDeliveredAsWrittenIsRefusedOnBothBranches) {
    using namespace refusal;
    const std::pair<std::string, std::string> cases[] = {
        {"postmaster@localhost", ofEntry("postmaster@localhost", loopBack)},
        {"a@example.com, MAILER-DAEMON", ofEntry("MAILER-DAEMON", loopBack)},
        // The sandbox's Postfix delivers its host name itself (mydestination).
        {"Postmaster@Vantrel.Test.",
         ofEntry("Postmaster@Vantrel.Test.", loopBackAt("mydestination"))},
        {"evil.example!victim", ofEntry("evil.example!victim", routing('!'))},
        {"victim%evil.example@localhost", ofEntry("victim%evil.example@localhost", routing('%'))},
        {"a@-example.com", ofEntry("a@-example.com", badDomain)},
        {"admin@stra\u00DFe.de",
         ofEntry("admin@stra\u00DFe.de",
                 otherName("strasse.de", "stra\u00DFe.de", "xn--strae-oqa.de"))},
        {"a@xn--zz.example", ofEntry("a@xn--zz.example", noName("xn--zz"))},
        {"a@[]", ofEntry("a@[]", badDomain)},
        {"admin@example.com ./x", ofEntry("./x", joinedBefore)},
        {"nosuchuser", ofEntry("nosuchuser", unknownLocal)},
        {"a@example.com, nosuchuser@localhost", ofEntry("nosuchuser@localhost", unknownLocal)},
    };
    for (const auto& [address, message] : cases) {
        for (const Branch branch : {Branch::commandLine, Branch::database}) {
            SCOPED_TRACE(address + " on the " + branchName(branch));
            expectRefused(branch, address, message);
        }
    }
}

// The conversion makes ASCII of a full-width solidus: on the command line the value is
// checked as it would be stored. A no-break space, which it would make a separator, is refused
// before, as a character that no reader tells from a space.
TEST_F(AdminAddress, ConvertedArgumentIsCheckedAsItWouldBeStored) {
    expectRefused(Branch::commandLine, "a@x.com\uFF0Ftmp",
                  refusal::ofEntry("a@x.com/tmp", refusal::badDomain));
    expectRefused(Branch::commandLine, "a@example.com\u00A0/var/tmp/x",
                  refusal::ofEntry("a@example.com<U+00A0>/var/tmp/x",
                                   refusal::unseen("U+00A0 NO-BREAK SPACE")));
}

// What the lookup cannot return whole is not taken for the address: a stored value cut at
// a NUL byte, or at the 4095 bytes that the lookup keeps.
TEST_F(AdminAddress, StoredValueThatCannotBeReadWholeIsRefused) {
    const std::string withNul = std::string("admin@example.com") + '\0' + "|/bin/sh";
    const std::string tooLong = "admin@example.com," + std::string(4100, 'b') + "@example.com";
    expectRefused(Branch::database, withNul, "contains the control character 0x00");
    expectRefused(Branch::database, tooLong,
                  "in the database is " + std::to_string(tooLong.size()) +
                      " bytes long, more than the 4095 that can be read");
}

// A table whose text is Latin-1, read in the binary session of a server without
// mysql41_compatible: the bytes arrive as stored, as they would from the command line.
TEST_F(AdminAddress, Latin1IsRefusedOnBothBranches) {
    const std::string latin1 = "j\xFCrgen@example.de";
    const std::string message = "is not valid UTF-8";
    expectRefused(Branch::commandLine, latin1, message);

    runAsRoot("ALTER TABLE misc MODIFY val TEXT CHARACTER SET latin1;");
    Sandbox sandbox;
    sandbox.setCredentials(adminPassword() + "\n");
    sandbox.setPostmap(recordingPostmap(sandbox));
    storeMiscValue("admin_email", "jürgen@example.de"); // converted to Latin-1 by the server
    const CommandResult refused = sandbox.run({}, {"MYSQL_UNIX_PORT=" + databaseSocket()});
    runAsRoot("DELETE FROM misc WHERE param = 'admin_email';"
              "ALTER TABLE misc MODIFY val TEXT CHARACTER SET utf8mb4;");
    expectFatalReport(refused, "std::invalid_argument", refusal::subject + message);
    EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
}

TEST_F(AdminAddress, BlankCountsAsNoAddress) {
    Sandbox sandbox;
    sandbox.setCredentials(adminPassword() + "\n");
    sandbox.setPostmap(recordingPostmap(sandbox));

    const CommandResult onCommandLine = runWith(Branch::commandLine, sandbox, "   ");
    EXPECT_TRUE(onCommandLine.exitedWith(1));
    EXPECT_EQ("", onCommandLine.out);
    EXPECT_EQ(0u, onCommandLine.err.rfind("vantrel: blank address '   ': spaces and commas are "
                                          "no address\nUsage: vantrel [user@example.com]\n",
                                          0))
        << onCommandLine.err;

    expectFatalReport(runWith(Branch::database, sandbox, "   "), "std::out_of_range",
                      "Unable to get admin e-mail address from database");
    EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
}

TEST_F(AdminAddress, KeptAddressesAreStoredAsGiven) {
    struct Case {
        std::string address;
        std::string storedFromCommandLine; // the domain in its ASCII form
    };
    const Case cases[] = {
        {"www-data admin@example.com", "www-data admin@example.com"},
        {"admin@example.com, hostmaster@example.org", "admin@example.com, hostmaster@example.org"},
        {"a@example.com b@example.org", "a@example.com b@example.org"},
        {"jürgen@example.de", "jürgen@example.de"},
        {"mail-admin@bücher.example", "mail-admin@xn--bcher-kva.example"},
        {"www-data", "www-data"},
        {"δοκιμή@example.com, o'brien@example.com", "δοκιμή@example.com, o'brien@example.com"},
        {std::string(64, 'a') + "@example.com", std::string(64, 'a') + "@example.com"},
        {"admin@пример.рф, ops@hoster.net", "admin@xn--e1afmkfd.xn--p1ai, ops@hoster.net"},
        {"a@example.com, b@пример.рф", "a@example.com, b@xn--e1afmkfd.xn--p1ai"},
        {"a@example.com, jürgen@example.de", "a@example.com, jürgen@example.de"},
        {"a@example.com, b@bücher.example, c@example.org",
         "a@example.com, b@xn--bcher-kva.example, c@example.org"},
        {"root", "root"},
        {"x+tag@example.com, a@[192.0.2.1]", "x+tag@example.com, a@[192.0.2.1]"},
        {".a@example.com, admin@example.com.", ".a@example.com, admin@example.com."},
        // IDNA2008's forms of straße.de and faß.de, which IDNA2003 would not give.
        {"admin@xn--strae-oqa.de, ops@xn--fa-hia.de", "admin@xn--strae-oqa.de, ops@xn--fa-hia.de"},
    };
    for (const Case& c : cases) {
        for (const Branch branch : {Branch::commandLine, Branch::database}) {
            SCOPED_TRACE(c.address + " on the " + branchName(branch));
            Sandbox sandbox;
            sandbox.setCredentials(adminPassword() + "\n");
            const CommandResult result = runWith(branch, sandbox, c.address);
            EXPECT_TRUE(result.exitedWith(0)) << result.err;
            EXPECT_EQ("", result.err);
            EXPECT_EQ("", result.out);
            EXPECT_EQ(
                allAliasesTo(branch == Branch::commandLine ? c.storedFromCommandLine : c.address),
                tableContents(sandbox));
        }
    }
}

} // namespace
