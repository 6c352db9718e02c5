// The argument vector a process description builds from its constructor's arguments, and
// the flags a fresh description starts with.
#include "process/ProcessParameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarvo::process::Parameters;
using tarvo::process::PipeProcessFlags;
using tarvo::process::UNSET_FD;

struct ArgumentsCase {
    const char* name;
    // Constructor arguments that are not given are passed as empty strings.
    std::vector<std::string> given; // arg0 and up to nine more; missing ones stay ""
    std::vector<std::string> expected;
};

// The constructor takes ten arguments, so the list is padded to ten with empty strings before they
// are passed on.
Parameters<PipeProcessFlags> describe(std::vector<std::string> args) {
    args.resize(10);
    return Parameters<PipeProcessFlags>(args[0], args[1], args[2], args[3], args[4], args[5],
                                        args[6], args[7], args[8], args[9]);
}

TEST(ParametersTest, ArgumentVectorEndsAtTheFirstEmptyArgument) {
    const std::vector<std::string> ten = {"/bin/prog", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // The "empty first argument" case shows that non-empty arguments after the first empty one are
    // dropped as well.
    const ArgumentsCase cases[] = {
        {"only arg0", {"/bin/prog"}, {"/bin/prog"}},
        {"empty argument stops", {"/bin/prog", "-a", "", "-b"}, {"/bin/prog", "-a"}},
        {"empty first argument", {"/bin/prog", "", "-a", "-b"}, {"/bin/prog"}},
        {"postmap call",
         {"/usr/sbin/postmap", "-r", "-i", "hash:/tmp/aliases", "", "", "", "", "", ""},
         {"/usr/sbin/postmap", "-r", "-i", "hash:/tmp/aliases"}},
        {"all ten", ten, ten},
    };
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the argument vector is compared; the defaults are checked by the next test.
        EXPECT_EQ(c.expected, describe(c.given).m_args);
    }
}

TEST(ParametersTest, FreshDescriptionHasTheDefaults) {
    const Parameters<PipeProcessFlags> process("/bin/true");
    EXPECT_EQ(std::vector<std::string>{"/bin/true"}, process.m_args);
    EXPECT_TRUE(process.m_executable.empty());
    EXPECT_TRUE(process.m_workingDirectory.empty());
    EXPECT_EQ(nullptr, process.m_environment);
    EXPECT_FALSE(process.m_closeDescriptors);
    EXPECT_TRUE(process.m_beforeRunner.empty());
    // A fresh description leaves stderr unset with no receiver, which is distinct from inheriting
    // it.
    EXPECT_EQ(UNSET_FD, process.m_stderr.fd);
    EXPECT_TRUE(process.m_stderr.receiver.empty());
    EXPECT_TRUE(process.m_onExit.empty());
}

} // namespace
