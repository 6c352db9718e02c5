// What postmap's client makes of a run without running one: the report of a failure and the
// lines of it that say why. (The files of a table: PostfixTableTest.cpp.)
#include "postfix/Postmap.h"
#include "Configuration.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using tarvo::mail::postfix::fatalLines;
using tarvo::mail::postfix::ProgramOutcome;

TEST(Postmap, AFailureIsReportedWithWhatPostmapSaid) {
    const std::string bound = std::to_string(tarvo::config::programTimeout.count());
    struct Case {
        bool timedOut;
        std::string errors;
        std::string report;
    };
    const Case cases[] = {
        {false, "postmap: fatal: x\n", "postmap: fatal: x\n"},
        {false, "", "unknown error"},
        {true, "", "postmap did not end within " + bound + " seconds"},
        {true, "postmap: warning: y\n",
         "postmap did not end within " + bound + " seconds:\npostmap: warning: y\n"},
    };
    for (const Case& c : cases) {
        ProgramOutcome outcome;
        outcome.program = "postmap";
        outcome.timedOut = c.timedOut;
        outcome.errors = c.errors;
        EXPECT_EQ(c.report, outcome.failureReport()) << c.errors;
    }
}

// A program's raw wait status: an exit with a code, or a death by a signal.
int exitStatus(int code) {
    return code << 8;
}

// postmap's report is what it said, or "unknown error", with how it ended in the cause; the
// programs added beside it name themselves in the report, with how they ended.
TEST(Postmap, AFailedProgramIsNamedWithHowItEnded) {
    struct Case {
        const char* program;
        int status;
        std::string errors;
        std::string report;
        std::string cause;
    };
    const Case cases[] = {
        {"postmap", exitStatus(1), "", "unknown error", "postmap exited with status 1\n"},
        {"postmap", SIGKILL, "", "unknown error", "postmap was killed by SIGKILL\n"},
        {"postmap", exitStatus(1), "postmap: fatal: x\n", "postmap: fatal: x\n",
         "postmap: fatal: x\npostmap exited with status 1\n"},
        {"postconf", exitStatus(1), "", "postconf exited with status 1 and wrote nothing", ""},
        {"postconf", SIGKILL, "", "postconf was killed by SIGKILL", ""},
        {"postconf", SIGSEGV, "postconf: warning: y\n",
         "postconf was killed by SIGSEGV:\npostconf: warning: y\n", ""},
        {"postconf", exitStatus(1), "postconf: fatal: z\n", "postconf: fatal: z\n",
         "postconf: fatal: z\npostconf exited with status 1\n"},
        {"getent", exitStatus(3), "", "getent exited with status 3 and wrote nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.status));
        ProgramOutcome outcome;
        outcome.program = c.program;
        outcome.status = c.status;
        outcome.errors = c.errors;
        EXPECT_EQ(c.report, outcome.failureReport());
        const auto failure = outcome.failure();
        EXPECT_EQ(c.report, failure.what());
        EXPECT_EQ(c.cause, failure.cause());
    }
}

TEST(Postmap, TheFatalLinesAreTheCause) {
    EXPECT_EQ("postmap: fatal: open database x.db: Invalid argument\n",
              fatalLines("postmap: warning: x.db: BDB0004 fop_read_meta\n"
                         "postmap: warning: x.db: BDB0004 fop_read_meta\n"
                         "postmap: fatal: open database x.db: Invalid argument\n"
                         "The table holds none of the six aliases.\n"));
    EXPECT_EQ("", fatalLines("postmap: warning: only this\n"));
    EXPECT_EQ("a fatal: one\nb fatal: two\n", fatalLines("a fatal: one\nb fatal: two"));
}

} // namespace
