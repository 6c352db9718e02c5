// A postmap that never ends: vantrel kills it when the deadline has passed and reports it,
// with what postmap had said. The test waits out the whole deadline once.
#include "Configuration.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testing_support;

TEST(PostmapDeadline, PostmapThatNeverEndsIsKilledAndReported) {
    Sandbox sandbox;
    // exec: the process that never ends is postmap itself, not a child that would keep
    // the standard error pipe open after postmap was killed.
    sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\necho 'postmap: warning: stuck' >&2\n"
                       "exec sleep 100000\n");
    const CommandResult result = sandbox.run({"admin@example.com"});
    expectFatalReport(result, "tarvo::mail::postfix::PostfixConfigurationError",
                      "postmap did not end within " +
                          std::to_string(tarvo::config::postmapTimeout.count()) +
                          " seconds:\npostmap: warning: stuck\n");
}

} // namespace
