// The whole run of the real binary under valgrind --track-fds: at exit nothing is open that
// vantrel opened itself, only what it was started with. (What postmap inherits is checked
// where postmap is replaced by a stand-in that lists its descriptors.) valgrind is started
// with the standard descriptors alone: from 3.24 on (Debian 13) it counts each descriptor
// open at exit as an error, also one inherited from the test, and its error status would
// hide what vantrel did.
#include "support/Built.h"
#include "support/FaultSupport.h"
#include "support/Privileges.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing_support::CommandResult;
using testing_support::Sandbox;

// valgrind's lines without their "==pid== " prefix.
std::vector<std::string> valgrindLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    const std::regex prefix("^==[0-9]+== ?");
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::regex_replace(line, prefix, ""));
    return lines;
}

TEST(ValgrindDescriptors, NothingOpenedIsLeftOpenAtExit) {
    if (const auto why = testing_support::missingNamespace())
        GTEST_SKIP() << *why;
    if (testing_support::builtWithSanitizers)
        GTEST_SKIP() << "valgrind cannot run a binary built with AddressSanitizer";
    Sandbox sandbox;
    const std::string log = sandbox.scratch() + "/valgrind.log";
    // bash, for dash cannot name a descriptor above 9 in a redirection.
    const std::string closeInherited =
        "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done; "
        "exec \"$@\"";
    const CommandResult result =
        sandbox.runInside({"bash", "-c", closeInherited, "bash", "valgrind", "--track-fds=yes",
                           "--trace-children=no", "--error-exitcode=99", "--log-file=" + log,
                           testing_support::built::vantrel, "admin@example.com"});
    EXPECT_TRUE(result.exitedWith(0)) << "status " << result.status << "\n" << result.err;
    EXPECT_EQ("", result.err);
    EXPECT_EQ("admin@example.com", sandbox.lookup("root"));

    const std::vector<std::string> lines = valgrindLines(log);
    const std::regex summary("FILE DESCRIPTORS: ([0-9]+) open \\(3 std\\) at exit\\.");
    int open = -1;
    int inherited = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_match(lines[i], match, summary))
            open = std::stoi(match[1]);
        // Each descriptor is listed with where it came from: a call stack, or inheritance.
        if (lines[i].rfind("Open ", 0) == 0) {
            const std::string origin = i + 1 < lines.size() ? lines[i + 1] : "";
            const bool wasInherited = origin.find("<inherited from parent>") != std::string::npos;
            EXPECT_TRUE(wasInherited) << lines[i] << "\n" << origin;
            inherited += wasInherited;
        }
    }
    EXPECT_EQ(3 + inherited, open) << "no descriptor summary in " << log;
}

} // namespace
