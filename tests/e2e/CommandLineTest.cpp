// The real binary, run as a user would, on the paths that end before any table is touched:
// the options, the usage and the failures of the command-line address; and "--", the end of
// the options.
#include "support/AddressRefusal.h"
#include "support/Built.h"
#include "support/Command.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

const char usageText[] =
    "Usage: vantrel [user@example.com]\n"
    "If user@example.com was not defined value from database was used\n"
    "Options: -h, --help     print this text and exit\n"
    "         -V, --version  print the version and exit\n"
    "         --check        list the aliases that a run would change, change\n"
    "                        nothing; exit 3 if there are any, 0 if none\n"
    "         --             end the options: the next argument is the address\n"
    "Try 'vantrel --help' for more information; the manual is vantrel(8).\n";

const char helpText[] =
    "Usage: vantrel [user@example.com]\n"
    "If user@example.com was not defined value from database was used\n"
    "Points six system mail aliases at it in hash:/var/spool/postfix/tarvo/aliases.\n"
    "Options: -h, --help     print this text and exit\n"
    "         -V, --version  print the version and exit\n"
    "         --check        list the aliases that a run would change, change\n"
    "                        nothing; exit 3 if there are any, 0 if none\n"
    "         --             end the options: the next argument is the address\n"
    "Exit status: 0  done; with --check, nothing to change\n"
    "             1  a usage error, or a failure\n"
    "             2  a failure of an unknown kind\n"
    "             3  with --check, aliases that a run would change\n"
    "See vantrel(8).\n";

// A usage error: first what is wrong, then the usage text.
std::string usageError(const std::string& complaint) {
    return "vantrel: " + complaint + "\n" + usageText;
}

// A word after the address: what is wrong, how to give a list, and the usage text.
std::string extraOperand(const std::string& word) {
    return "vantrel: extra operand '" + word +
           "'\nA list of addresses is one argument: quote it, as in\n"
           "  vantrel 'a@example.com, b@example.org'\n" +
           usageText;
}

// Neither postmap nor the database is reached: a recording postmap stands in, and there is
// no credentials file, whose absence would be reported.
TEST(CommandLine, OptionsPrintWhereTheySayAndRunNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string version = std::string("vantrel ") + built::projectVersion + "\n";
    const std::string blank = ": spaces and commas are no address";
    const Case cases[] = {
        {{"-h"}, 0, helpText, ""},
        {{"--help"}, 0, helpText, ""},
        {{"-h", "admin@example.com"}, 0, helpText, ""},
        {{"-V"}, 0, version, ""},
        {{"--version"}, 0, version, ""},
        {{"-x"}, 1, "", usageError("unrecognized option '-x'")},
        {{"--verbose", "admin@example.com"}, 1, "", usageError("unrecognized option '--verbose'")},
        {{"-"}, 1, "", usageError("unrecognized option '-'")},
        {{"--"}, 1, "", usageError("'--' with no address after it")},
        {{"--", ""}, 1, "", usageError("empty address after '--'")},
        {{"--", " , "}, 1, "", usageError("blank address ' , '" + blank)},
        {{"-help"}, 1, "", usageError("unrecognized option '-help'")},
        {{"-admin@example.com"}, 1, "", usageError("unrecognized option '-admin@example.com'")},
        // An empty first argument asks for the usage text alone, as it always did.
        {{""}, 1, "", usageText},
        {{"", "admin@example.com"}, 1, "", usageText},
        {{"   "}, 1, "", usageError("blank address '   '" + blank)},
        {{" , "}, 1, "", usageError("blank address ' , '" + blank)},
        {{"--check", ""}, 1, "", usageError("empty address after '--check'")},
        {{"--check", "-x"}, 1, "", usageError("unrecognized option '-x'")},
        {{"--check", "--check"}, 1, "", usageError("'--check' given twice")},
        {{"--check", "--help"}, 0, helpText, ""},
        {{"--check", "--version"}, 0, version, ""},
        {{"admin@example.com", "--check"},
         1,
         "",
         usageError("'--check' after the address: options go before it")},
        {{"admin@example.com", "-x"}, 1, "", usageError("unrecognized option '-x'")},
        {{"--", "admin@example.com", "-x"}, 1, "", usageError("unrecognized option '-x'")},
        {{"--", "admin@example.com", "--help"},
         1,
         "",
         usageError("'--help' after the address: options go before it")},
        {{"admin@example.com", "--help"}, 0, helpText, ""},
        // A list that the shell split at its spaces: nothing of it is written.
        {{"a@example.com,", "b@example.org"}, 1, "", extraOperand("b@example.org")},
        {{"--", "a@example.com", "b@example.org"}, 1, "", extraOperand("b@example.org")},
        {{"--check", "a@example.com", "b@example.org"}, 1, "", extraOperand("b@example.org")},
        {{"a@example.com", "b@example.org", "--help"}, 0, helpText, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += "'" + arg + "' ";
        SCOPED_TRACE(shown);
        Sandbox sandbox;
        sandbox.setPostmap(recordingPostmap(sandbox));
        const CommandResult result = sandbox.run(c.args);
        EXPECT_TRUE(result.exitedWith(c.status)) << "wait status " << result.status;
        EXPECT_EQ(c.out, result.out);
        EXPECT_EQ(c.err, result.err);
        EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
    }
}

// What vantrel prints on standard output and cannot write there fails the run, and standard
// error says why.
TEST(CommandLine, AWriteErrorOnStandardOutputFailsAndIsSaid) {
    const std::vector<std::string> runs[] = {
        {"--check", "new@example.com"},
        {"--help"},
        {"--version"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.front());
        Sandbox sandbox;
        std::vector<std::string> command = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                            built::vantrel};
        command.insert(command.end(), args.begin(), args.end());
        const CommandResult result = sandbox.runInside(command);
        EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
        EXPECT_EQ("vantrel: write error: " + std::string(std::strerror(ENOSPC)) + "\n", result.err);
    }
}

TEST(CommandLine, FailuresAreReportedOnBothStreamsWithTheirClass) {
    struct Case {
        std::string address;
        std::string className;
        std::string message;
    };
    const Case cases[] = {
        {"admin@" + std::string(64, 'a') + ".example", "tarvo::idn::IdnaError", "Invalid length"},
        {"admin@example.com\nroot evil@example.org", "std::invalid_argument",
         "the administrator's e-mail address contains the control character 0x0A"},
        // Checked before the domain is converted: refused as what it is, not as a failed
        // conversion.
        {"j\xFCrgen@b\xFC"
         "cher.example",
         "std::invalid_argument", "the administrator's e-mail address is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        expectFatalReport(runCommand({built::vantrel, c.address}), c.className, c.message);
    }
}

// After "--" the next argument is the address, even one that reads as an option; the
// address check then judges it like any other.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    const auto refusedOption = [](const std::string& entry) {
        return "Fatal error: std::invalid_argument(" + refusal::subject +
               refusal::ofEntry(entry, refusal::option) + ")\n";
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string report;
        std::optional<std::string> fed; // what postmap read; nothing when it never ran
    };
    const Case cases[] = {
        {{"--", "admin@example.com"}, 0, "", aliasRecords("admin@example.com")},
        {{"--", "--help"}, 1, refusedOption("--help"), std::nullopt},
        {{"--", "--"}, 1, refusedOption("--"), std::nullopt},
        {{"--check", "--", "--help"}, 1, refusedOption("--help"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Sandbox sandbox;
        sandbox.setPostmap(recordingPostmap(sandbox));
        const CommandResult result = sandbox.run(c.args);
        EXPECT_TRUE(result.exitedWith(c.status)) << "wait status " << result.status;
        EXPECT_EQ(c.report, result.err);
        EXPECT_EQ(c.report, result.out);
        EXPECT_EQ(c.fed, recordedInput(sandbox));
    }
}

} // namespace
