// What postmap's client makes of a run without running one: the report of a failure and the
// lines of it that say why. (The files of a table: PostfixTableTest.cpp.)
#include "postfix/Postmap.h"
#include "Configuration.h"

#include <gtest/gtest.h>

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
