// Closing what a child inherited: every descriptor above 2 but the one kept, whatever the
// descriptor limit, also one that lies above a soft limit lowered after it was opened; and
// the listing of /proc/self/fd used where close_range is missing.
#include "process/LaunchChild.h"
#include "process/ProcessPipe.h"

#include "support/Built.h"
#include "support/Command.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvo::process;
using testing_support::openDescriptors;

// A descriptor open on the given number, not close-on-exec.
int inheritableAt(int number) {
    const int fd = open("/dev/null", O_RDONLY);
    if (fd == number || fd == -1)
        return fd;
    const int moved = fcntl(fd, F_DUPFD, number);
    close(fd);
    return moved;
}

// A fork of its own, not runForked(): the listing closes the harness's report pipe too, so
// the verdict goes back as the exit status.
TEST(CloseDescriptorsTest, ListingClosesEveryDescriptorAboveTwoButTheOneKept) {
    const pid_t pid = fork();
    ASSERT_LE(0, pid);
    if (pid == 0) {
        const int kept = inheritableAt(40);
        for (int number : {3, 7, 39, 41, 900})
            inheritableAt(number);
        closeListedDescriptors(kept);
        const std::vector<int> left = openDescriptors();
        _exit(left == std::vector<int>{0, 1, 2, kept} ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(testing_support::exitedWith(status, 0)) << "status " << status;
}

struct LimitCase {
    const char* name;
    bool softLimitAtHardLimit; // else lowered to 64 after the descriptor at 900 was opened
};

// With descriptor 0 closed, so that the control pipe's write end is not where it usually
// is, the child of a pipe that closes inherited descriptors holds its streams and nothing
// else.
TEST(CloseDescriptorsTest, ChildHoldsOnlyItsStreamsWhateverTheLimit) {
    const testing_support::ScratchDirectory scratch;
    const std::string report = scratch.file("probe-report");
    for (const LimitCase& c : {LimitCase{"soft limit at the hard limit", true},
                               LimitCase{"descriptor above the soft limit", false}}) {
        SCOPED_TRACE(c.name);
        const testing_support::ChildOutcome outcome = testing_support::runForked(
            [&] {
                close(0);
                const testing_support::DescriptorLimit atHardLimit(
                    testing_support::DescriptorLimit::hardLimit());
                if (inheritableAt(900) != 900)
                    return std::string("no descriptor at 900");
                std::optional<testing_support::DescriptorLimit> lowered;
                if (!c.softLimitAtHardLimit)
                    lowered.emplace(64);
                Pipe pipe;
                pipe.m_closeDescriptors = true;
                pipe.m_stdin.fd = NULL_FD;
                pipe.m_stdout.fd = NULL_FD;
                pipe.m_stderr.fd = NULL_FD;
                pipe.addProcess(
                    Parameters<PipeProcessFlags>(testing_support::built::descriptorProbe, report));
                const int status = pipe.launch();
                std::string seen;
                for (const auto& [fd, identity] : testing_support::readProbeReport(report))
                    seen += std::to_string(fd) + " ";
                return "status " + std::to_string(status) + ", descriptors " + seen;
            },
            30);
        EXPECT_TRUE(outcome.finished()) << "status " << outcome.status;
        EXPECT_EQ("status 0, descriptors 0 1 2 ", outcome.report);
    }
}

} // namespace
