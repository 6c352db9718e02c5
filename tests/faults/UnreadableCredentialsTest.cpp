// Without an address on the command line the password is read from the credentials file.
// A file that cannot be opened and one that is no regular file each give the database
// layer's report of why, naming the file, and then the utility's fatal report; nothing
// speaks of a connection, which was never tried, and postmap is never run. Root reads a file of
// mode 0000 all the same, so that case runs as nobody; a directory in the file's place is refused
// for root too.
#include "Configuration.h"
#include "support/Built.h"
#include "support/FaultSupport.h"
#include "support/Privileges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string openFailed(const std::string& reason) {
    return std::string("Unable to open admin password file: ") + tarvo::config::credentialsFile +
           ": " + reason;
}
using testing_support::CommandResult;
using testing_support::lines;
using testing_support::Sandbox;

CommandResult unreadableAsNobody(Sandbox& sandbox) {
    sandbox.setCredentials("secret\n", 0000);
    return testing_support::runAsNobody(sandbox, {});
}

CommandResult directoryInItsPlace(Sandbox& sandbox) {
    const std::string credentials = sandbox.scratch() + "/zem";
    fs::create_directories(credentials + "/.zem.shadow");
    return sandbox.runInside({"sh", "-c", "mount --bind \"$1\" /etc/zem && exec \"$0\"",
                              testing_support::built::vantrel, credentials});
}

TEST(UnreadableCredentials, AreReportedAndEndTheRunWithoutAnAddress) {
    if (const auto why = testing_support::missingNamespace())
        GTEST_SKIP() << *why;
    const struct {
        const char* name;
        std::function<CommandResult(Sandbox&)> run;
        std::string report;
    } cases[] = {
        {"mode 0000 for nobody", unreadableAsNobody, openFailed(std::strerror(EACCES))},
        {"a directory", directoryInItsPlace, openFailed("not a regular file")},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        const CommandResult result = c.run(sandbox);
        EXPECT_TRUE(result.exitedWith(1)) << c.name << ": status " << result.status;
        const std::vector<std::string> reported = lines(result.err);
        ASSERT_FALSE(reported.empty()) << c.name;
        EXPECT_EQ(c.report, reported.front()) << c.name;
        EXPECT_EQ(std::vector<std::string>(
                      {c.report, "Fatal error: std::out_of_range(Unable to get admin e-mail "
                                 "address from database)"}),
                  reported)
            << c.name;
        EXPECT_EQ(result.err, result.out) << c.name;
        EXPECT_TRUE(fs::is_empty(sandbox.tableDirectory())) << c.name;
    }
}

} // namespace
