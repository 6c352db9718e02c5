// Diagnostics as a user sees them: a small probe program writes one, and the test reads
// both of its standard streams and its exit status.
#include "support/Built.h"
#include "support/Command.h"
#include "support/Diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using testing_support::CommandResult;
using testing_support::expectedDiagnostic;
using testing_support::runCommand;

// Arguments go to the probe in the order function, status, errno value, message; the program path
// is appended only when non-empty, so an empty one sends no program name at all.
CommandResult probe(const std::string& function, int status, int error, const std::string& message,
                    const std::string& program = "") {
    std::vector<std::string> argv = {testing_support::built::diagProbe, function,
                                     std::to_string(status), std::to_string(error), message};
    if (!program.empty())
        argv.push_back(program);
    return runCommand(argv);
}

// Cycles through A to Z, so a lost or repeated span shows as a mismatch; length 28 gives
// "ABC…ZAB".
std::string patterned(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('A' + i % 26);
    return text;
}

TEST(DatabaseDiagnostics, EachStreamGetsOneFinalLineFeed) {
    // Exactly one line feed ends the output: one is added only when missing, a trailing blank line
    // is kept, and an empty message becomes a lone line feed.
    const std::pair<std::string, std::string> cases[] = {
        {"message", "message\n"},
        {"message\n", "message\n"},
        {"two\nlines", "two\nlines\n"},
        {"blank line after\n\n", "blank line after\n\n"},
        {"", "\n"},
    };
    for (const char* function : {"emit", "report"}) {
        for (const auto& [message, written] : cases) {
            const CommandResult result = probe(function, 0, 0, message);
            // The probe is asked for status 0, so any other exit is read as the function having
            // changed errno.
            EXPECT_TRUE(result.exitedWith(0)) << function << " changed errno";
            EXPECT_EQ(written, result.err) << function;
            EXPECT_EQ(written, result.out) << function;
        }
    }
}

// Only a report looks at errno; the system error stands on the line right below the
// message, with no blank line between them.
TEST(DatabaseDiagnostics, ReportAddsTheSystemErrorWhenErrnoIsSet) {
    for (int error : {ENOENT, EACCES}) {
        // The message's own final line feed makes no difference: both spellings give the same two
        // lines.
        for (const std::string message : {"message", "message\n"}) {
            const CommandResult report = probe("report", 0, error, message);
            EXPECT_TRUE(report.exitedWith(0)) << "report changed errno";
            EXPECT_EQ(expectedDiagnostic(message, error), report.err);
            EXPECT_EQ(report.err, report.out);
            EXPECT_EQ("message\nSystem error " + std::to_string(error) + ": " +
                          std::strerror(error) + "\n",
                      report.err);

            // The same errno is passed to emit, whose output must still lack the system error
            // line.
            const CommandResult emitted = probe("emit", 0, error, message);
            EXPECT_TRUE(emitted.exitedWith(0)) << "emit changed errno";
            EXPECT_EQ(expectedDiagnostic(message), emitted.err);
            EXPECT_EQ(emitted.err, emitted.out);
        }
    }
}

TEST(DatabaseDiagnostics, LongMessageArrivesWhole) {
    // The lengths lie on either side of 4096 and far beyond it; each must reach both streams
    // uncut, with or without a system error.
    for (std::size_t length : {4095u, 4096u, 5000u, 70000u}) {
        const std::string message = patterned(length);
        for (int error : {0, ENOENT}) {
            const CommandResult result = probe("report", 0, error, message);
            EXPECT_TRUE(result.exitedWith(0));
            EXPECT_EQ(expectedDiagnostic(message, error), result.err) << length;
            EXPECT_EQ(result.err, result.out) << length;
        }
    }
}

TEST(DatabaseDiagnostics, ProgramBaseNameComesFirstOnEachStream) {
    // Only the base name leads the line; for a path ending in a slash the last non-empty part is
    // used, so "/usr/lib/zem/" gives "zem: ".
    const std::pair<std::string, std::string> programs[] = {
        {"/usr/lib/zem/zemtool", "zemtool: "},
        {"zemtool", "zemtool: "},
        {"/usr/lib/zem/", "zem: "},
    };
    for (const char* function : {"emit", "report"}) {
        for (const auto& [path, prefix] : programs) {
            const CommandResult result = probe(function, 0, 0, "message", path);
            EXPECT_EQ(prefix + "message\n", result.err) << path;
            EXPECT_EQ(prefix + "message\n", result.out) << path;
        }
    }
}

TEST(DatabaseDiagnostics, NonZeroStatusEndsTheProcessAfterTheMessage) {
    for (const char* function : {"emit", "report"}) {
        // Status 7 is the exit status, and the message must already be on both streams when the
        // process ends.
        const CommandResult result = probe(function, 7, 0, "giving up");
        EXPECT_TRUE(result.exitedWith(7)) << function;
        EXPECT_EQ("giving up\n", result.err);
        EXPECT_EQ("giving up\n", result.out);
    }
}

} // namespace
