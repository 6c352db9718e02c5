// A table directory that postmap cannot write into: postmap fails, and its own words reach
// the user inside the utility's report. Root writes anywhere on a writable file system, so
// one case makes the directory a read-only mount and the other runs as nobody, who may not
// write into root's directory.
#include "support/Built.h"
#include "support/FaultSupport.h"
#include "support/Privileges.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::CommandResult;
using testing_support::Sandbox;

const char address[] = "admin@example.com";

CommandResult readOnlyMount(Sandbox& sandbox) {
    return sandbox.runInside(
        {"sh", "-c", "mount -o remount,bind,ro /var/spool/postfix/tarvo && exec \"$0\" \"$1\"",
         testing_support::built::vantrel, address});
}

CommandResult asNobody(Sandbox& sandbox) {
    return testing_support::runAsNobody(sandbox, {address});
}

TEST(UnwritableTable, ReportsWhatPostmapSaid) {
    if (const auto why = testing_support::missingNamespace())
        GTEST_SKIP() << *why;
    const struct {
        const char* name;
        std::function<CommandResult(Sandbox&)> run;
        int error;
    } cases[] = {
        {"read-only mount", readOnlyMount, EROFS},
        {"no write permission", asNobody, EACCES},
    };
    const std::string prefix =
        "Fatal error: tarvo::mail::postfix::PostfixConfigurationError(postmap: fatal: ";
    for (const auto& c : cases) {
        Sandbox sandbox;
        const CommandResult result = c.run(sandbox);
        EXPECT_TRUE(result.exitedWith(1)) << c.name << ": status " << result.status;
        EXPECT_EQ(0u, result.err.rfind(prefix, 0)) << c.name << ":\n" << result.err;
        EXPECT_NE(std::string::npos, result.err.find("/var/spool/postfix/tarvo/aliases.db: " +
                                                     std::string(std::strerror(c.error)) + "\n"))
            << c.name << ":\n"
            << result.err;
        // postmap's message ends with its line feed, so the closing parenthesis stands alone.
        EXPECT_EQ(3u, result.err.size() - result.err.rfind("\n)\n")) << c.name;
        EXPECT_EQ(result.err, result.out) << c.name;
        EXPECT_TRUE(fs::is_empty(sandbox.tableDirectory())) << c.name;
    }
}

} // namespace
