// A descriptor limit so low that one of the pipes of a run cannot be created. A run with
// every stream piped needs five pipes besides 0, 1 and 2: whatever the limit, launch()
// either runs the pipe or raises EMFILE naming the pipe it could not create, and leaves no
// descriptor open and no signal state changed.
#include "error/SystemError.h"
#include "process/ProcessParameters.h"
#include "process/ProcessPipe.h"
#include "support/Built.h"
#include "support/FaultSupport.h"
#include "support/Privileges.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace tarvo::process;
using testing_support::openDescriptors;

std::string failureText(const std::string& operation) {
    return operation + ": " + std::strerror(EMFILE);
}

// Whether the text is the failure to create one of the run's pipes: "<name> pipe" or "pipe",
// with EMFILE.
bool namesAPipeWithEmfile(const std::string& text) {
    const std::string suffix = failureText("pipe");
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           (text.size() == suffix.size() || text[text.size() - suffix.size() - 1] == ' ');
}

std::string descriptorList(const std::vector<int>& fds) {
    std::string text;
    for (const int fd : fds)
        text += " " + std::to_string(fd);
    return text;
}

// Runs a one-process pipe with every stream piped; tells its exit code or the failure.
std::string launchEverythingPiped() {
    Pipe pipe;
    Parameters<PipeProcessFlags> process("/bin/sh", "-c", "cat; echo done >&2");
    process.m_stderr = {PIPE_FD, [](const std::vector<char>&) {}};
    pipe.addProcess(process);
    pipe.m_stdin = {PIPE_FD, [](std::vector<char>& buffer) {
                        buffer.assign({'x', '\n'});
                        return false;
                    }};
    pipe.m_stdout = {PIPE_FD, [](const std::vector<char>&) {}};
    try {
        const int status = pipe.launch();
        return "exit " + std::to_string(WEXITSTATUS(status));
    } catch (const tarvo::SystemError& e) {
        return e.what();
    }
}

// The launch under the limit; then the limit is put back, and the outcome tells what
// launch() left behind.
std::string launchUnderLimit(rlim_t limit) {
    // UndefinedBehaviorSanitizer checks the type of a polymorphic object that it has not
    // met before by copying the object through a pipe of its own, which the lowered limit
    // would refuse; a run with descriptors to spare shows it the types first.
    launchEverythingPiped();
    try {
        throw tarvo::SystemError("meeting the type", EMFILE);
    } catch (const tarvo::SystemError& e) {
        e.what();
    }

    const std::vector<int> before = openDescriptors();
    std::string outcome;
    {
        const testing_support::DescriptorLimit lowered(limit);
        outcome = launchEverythingPiped();
    }

    const std::vector<int> after = openDescriptors();
    if (after != before)
        outcome += "; open before:" + descriptorList(before) + ", after:" + descriptorList(after);
    if (testing_support::currentHandler(SIGCHLD) != SIG_DFL)
        outcome += "; SIGCHLD handler left installed";
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    if (sigismember(&mask, SIGCHLD))
        outcome += "; SIGCHLD left blocked";
    return outcome;
}

TEST(DescriptorLimit, NamesThePipeThatCouldNotBeCreatedAndLeavesNothingBehind) {
    std::map<rlim_t, std::string> outcomes;
    for (rlim_t limit = 3; limit <= 13; ++limit) {
        const testing_support::ChildOutcome outcome =
            testing_support::runForked([limit] { return launchUnderLimit(limit); }, 20);
        EXPECT_TRUE(outcome.finished()) << "limit " << limit << ": status " << outcome.status;
        // Anything launchUnderLimit() found left behind follows the outcome after "; ".
        EXPECT_TRUE(outcome.report == "exit 0" || namesAPipeWithEmfile(outcome.report))
            << "limit " << limit << ": " << outcome.report;
        outcomes[limit] = outcome.report;
    }
    // The bounds: no room for any pipe, and room for all five.
    EXPECT_TRUE(namesAPipeWithEmfile(outcomes[3])) << outcomes[3];
    EXPECT_EQ("exit 0", outcomes[13]);
}

// The real binary: it reads Postfix's settings first, holding the stop signals with a pipe of
// its own that a stop makes readable, then runs postconf, whose standard input, output and
// error are piped; postmap, after it, needs fewer descriptors, so the limit finds these.
TEST(DescriptorLimit, TheUtilityReportsThePipeThatCouldNotBeCreated) {
    if (const auto why = testing_support::missingNamespace())
        GTEST_SKIP() << *why;
    if (testing_support::builtWithSanitizers)
        GTEST_SKIP() << "UndefinedBehaviorSanitizer needs a pipe of its own to check the type "
                        "of the exception, and reports it as invalid under this limit";
    const std::pair<int, std::string> cases[] = {
        {4, "stop pipe"},    {6, "process set catcher control pipe"},
        {8, "stdin pipe"},   {10, "stdout pipe"},
        {12, "stderr pipe"}, {14, "pipe"},
    };
    for (const auto& [limit, operation] : cases) {
        testing_support::Sandbox sandbox;
        // Whatever the test runner left open on 3 to 9 would shift the numbers.
        const testing_support::CommandResult result =
            sandbox.runInside({"sh", "-c",
                               "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " +
                                   std::to_string(limit) + "; exec \"$0\" admin@example.com",
                               testing_support::built::vantrel});
        SCOPED_TRACE("limit " + std::to_string(limit));
        testing_support::expectFatalReport(result, "tarvo::SystemError", failureText(operation));
        EXPECT_TRUE(std::filesystem::is_empty(sandbox.tableDirectory())) << "limit " << limit;
    }
}

} // namespace
