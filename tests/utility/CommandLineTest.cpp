// The real binary, run as a user would, on the paths that end before any table is touched.
#include "support/Command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::runCommand;

TEST(CommandLine, EmptyFirstArgumentPrintsUsageOnStandardErrorOnly) {
    const auto result = runCommand({VANTREL_BINARY, "", "admin@example.com"});
    EXPECT_TRUE(result.exitedWith(1));
    EXPECT_EQ("Usage: vantrel [user@example.com]\n"
              "If user@example.com was not defined value from database was used\n",
              result.err);
    EXPECT_EQ("", result.out);
}

TEST(CommandLine, FailuresAreReportedOnBothStreamsWithTheirClass) {
    const std::pair<std::string, std::string> cases[] = {
        {"admin@" + std::string(64, 'a') + ".example",
         "Fatal error: tarvo::idn::IdnaError(Invalid length)\n"},
        {"admin@example.com\nroot evil@example.org",
         "Fatal error: std::invalid_argument(the administrator's e-mail address contains a "
         "line feed)\n"},
    };
    for (const auto& [address, report] : cases) {
        const auto result = runCommand({VANTREL_BINARY, address});
        EXPECT_TRUE(result.exitedWith(1)) << address;
        EXPECT_EQ(report, result.err);
        EXPECT_EQ(report, result.out);
    }
}

} // namespace
