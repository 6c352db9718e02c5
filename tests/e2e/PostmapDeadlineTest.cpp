// A postmap that never ends: vantrel kills it when the deadline has passed and reports it,
// with what postmap had said, the creation file that an earlier postmap left (which is what
// holds a real postmap up) and what the table holds. The test waits out the whole deadline
// once.
#include "Configuration.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace testing_support;

TEST(PostmapDeadline, PostmapThatNeverEndsIsKilledAndReported) {
    Sandbox sandbox;
    // exec: the process that never ends is postmap itself, not a child that would keep
    // the standard error pipe open after postmap was killed.
    sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\necho 'postmap: warning: stuck' >&2\n"
                       "exec sleep 100000\n");
    std::ofstream(sandbox.tableDirectory() + "/__db.aliases.db").flush();
    const CommandResult result = sandbox.run({"admin@example.com"});
    expectFatalReport(result, "tarvo::mail::postfix::PostfixConfigurationError",
                      "postmap did not end within " +
                          std::to_string(tarvo::config::postmapTimeout.count()) +
                          " seconds:\npostmap: warning: stuck\n"
                          "/var/spool/postfix/tarvo/__db.aliases.db is left from a postmap that "
                          "did not finish, and every postmap that makes the table waits for it "
                          "to go: remove it when no postmap runs.\n"
                          "The table holds none of the six aliases.\n");
}

} // namespace
