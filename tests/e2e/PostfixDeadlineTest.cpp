// A Postfix program that never ends: vantrel kills it when its bound has passed and reports
// it. postmap, with what it had said, the creation file that an earlier postmap left (which
// is what holds a real postmap up) and what the table holds; postconf, for an address that
// needs Postfix's settings, before anything is written. Each test waits out the whole bound
// once.
#include "Configuration.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace testing_support;

TEST(PostfixDeadline, PostmapThatNeverEndsIsKilledAndReported) {
    const std::string bound = std::to_string(tarvo::config::programTimeout.count());
    Sandbox sandbox;
    // exec: the process that never ends is postmap itself, not a child that would keep
    // the standard error pipe open after postmap was killed.
    sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\necho 'postmap: warning: stuck' >&2\n"
                       "exec sleep 100000\n");
    std::ofstream(sandbox.tableDirectory() + "/__db.aliases.db").flush();
    const CommandResult result = sandbox.run({"admin@example.com"});
    expectFatalReport(result, "tarvo::mail::postfix::PostfixConfigurationError",
                      "postmap did not end within " + bound +
                          " seconds:\npostmap: warning: stuck\n"
                          "/var/spool/postfix/tarvo/__db.aliases.db is left from a postmap that "
                          "did not finish, and every postmap that makes the table waits for it "
                          "to go: remove it when no postmap runs.\n"
                          "The table holds none of the six aliases.\n");
}

TEST(PostfixDeadline, PostconfThatNeverEndsIsKilledAndReported) {
    const std::string bound = std::to_string(tarvo::config::programTimeout.count());
    Sandbox sandbox;
    sandbox.setPostconf("#!/bin/sh\necho 'postconf: warning: stuck' >&2\nexec sleep 100000\n");
    sandbox.setPostmap(recordingPostmap(sandbox));
    const CommandResult result = sandbox.run({"postmaster@example.com"});
    expectFatalReport(result, "tarvo::mail::postfix::PostfixConfigurationError",
                      "postconf did not end within " + bound +
                          " seconds:\npostconf: warning: stuck\n");
    EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
}

} // namespace
