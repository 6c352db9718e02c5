// A database server that answers a byte a second: however slowly it answers, the lookup
// ends at its bound. Each byte comes well within the read limit, and only the bound ends the
// wait; postmap never runs. The test waits out the whole bound once.
#include "Configuration.h"
#include "support/Built.h"
#include "support/Command.h"
#include "support/DatabaseServer.h"
#include "support/Diagnostic.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"
#include "support/ServerProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace testing_support;

TEST(DatabaseDeadline, ServerThatAnswersAByteAtATimeIsGivenUpAtTheBound) {
    Sandbox sandbox;
    sandbox.setCredentials(adminPassword() + "\n");
    sandbox.setPostmap(recordingPostmap(sandbox));
    storeMiscValue("admin_email", "admin@example.com");
    const ServerProxy proxy(sandbox.scratch() + "/sock", ServerProxy::Misbehaviour::drip,
                            "admin_email", std::chrono::seconds(1));
    // A hang fails the test instead of stalling the suite.
    const unsigned bound = 3 * tarvo::config::databasePhaseTimeoutSeconds;
    const CommandResult result =
        sandbox.runInside({"timeout", "--signal=KILL", std::to_string(bound), built::vantrel},
                          {"MYSQL_UNIX_PORT=" + proxy.socket()});
    removeMiscValue("admin_email");

    EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
    const std::string query = "SELECT val FROM misc WHERE param='admin_email'";
    EXPECT_EQ(
        expectedDiagnostic("Unable to query parameter by query " + query +
                               ": Lost connection to server during query\n",
                           ETIMEDOUT) +
            "The configuration database did not answer within " +
            std::to_string(tarvo::config::databasePhaseTimeoutSeconds) + " seconds\n" +
            fatalReport("std::out_of_range", "Unable to get admin e-mail address from database"),
        result.err);
    EXPECT_EQ(result.err, result.out);
    EXPECT_EQ(std::nullopt, recordedInput(sandbox));
}

} // namespace
