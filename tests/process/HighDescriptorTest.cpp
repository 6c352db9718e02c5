// Descriptors far above the C library's 1024: the pipe's select sets hold 16384 of them,
// and refuse anything beyond without touching memory outside the set.
#include "process/DescriptorSet.h"
#include "process/ProcessPipe.h"

#include "support/Command.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvo::process;
using testing_support::openDescriptors;
using testing_support::Outcome;
using testing_support::outcomeOf;
using Child = Parameters<PipeProcessFlags>;

// The 256 guard bytes follow the set inside one object, so a write past the end of the set would
// show up as a changed guard byte.
TEST(DescriptorSetTest, HoldsTheWholeRangeAndRefusesWhatLiesBeyond) {
    struct Guarded {
        DescriptorSet set;
        unsigned char after[256];
    } guarded;
    std::memset(guarded.after, 0xa5, sizeof guarded.after);
    // The set is cleared first rather than relying on its initial contents.
    guarded.set.clear();

    // The numbers sit on both sides of 64, on both sides of the C library's 1024, and include
    // 16383, the last number the set holds.
    const std::vector<int> inside = {0, 63, 64, 1023, 1024, 2000, 16383};
    for (int fd : inside)
        guarded.set.add(fd);
    for (int fd : inside)
        EXPECT_TRUE(guarded.set.contains(fd)) << fd;
    // The neighbours of added numbers must stay absent, showing that add touches only its own
    // number.
    for (int fd : {1, 62, 65, 1025, 16382})
        EXPECT_FALSE(guarded.set.contains(fd)) << fd;
    // Removing 1024 must leave its neighbour 1023 in place.
    guarded.set.remove(1024);
    EXPECT_FALSE(guarded.set.contains(1024));
    EXPECT_TRUE(guarded.set.contains(1023));

    // 16384 is the first number beyond the set; each of add, remove and contains must refuse it
    // and every larger number with std::out_of_range.
    for (int fd : {16384, 16385, 16448, 20000, INT_MAX}) {
        SCOPED_TRACE(fd);
        EXPECT_THROW(guarded.set.add(fd), std::out_of_range);
        EXPECT_THROW(guarded.set.remove(fd), std::out_of_range);
        EXPECT_THROW(guarded.set.contains(fd), std::out_of_range);
    }
    // Every guard byte still holds its fill value, so none of the refused calls wrote past the
    // set.
    for (unsigned char byte : guarded.after)
        ASSERT_EQ(0xa5, byte);
    guarded.set.clear();
    for (int fd : inside)
        EXPECT_FALSE(guarded.set.contains(fd)) << fd;
}

// Occupies every free descriptor below the given one for the scope.
class DescriptorsFilled {
public:
    // open returns the lowest free number, so the loop keeps every number below `below` and stops
    // at the first one at or above it; with below 2000 and 5 free, it holds 5 to 1999 and closes
    // 2000 again.
    explicit DescriptorsFilled(int below) {
        for (;;) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("cannot fill the descriptor table");
            if (fd >= below) {
                close(fd);
                return;
            }
            m_fds.push_back(fd);
        }
    }
    ~DescriptorsFilled() {
        for (int fd : m_fds)
            close(fd);
    }
    DescriptorsFilled(const DescriptorsFilled&) = delete;
    DescriptorsFilled& operator=(const DescriptorsFilled&) = delete;

private:
    std::vector<int> m_fds;
};

// lowestFree is the number from which new descriptors are handed out once the lower ones are
// filled.
struct HighCase {
    const char* name;
    int lowestFree;
    // The expected exception type, or "" when the launch must succeed.
    std::string failure; // "" when the pipe works
};

TEST(ProcessPipeTest, ChannelsOnHighDescriptors) {
    const HighCase cases[] = {
        {"around 2000", 2000, ""},
        {"beyond the set", DescriptorSet::capacity, "std::out_of_range"},
    };
    for (const HighCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 numbers above lowestFree leave room for the pipe's own descriptors; for the first
        // case the limit is 2064.
        const unsigned long limit = static_cast<unsigned long>(c.lowestFree) + 64;
        // The hard limit cannot be raised by an ordinary process, so a case that needs more is
        // reported as a failure instead of being skipped.
        if (testing_support::DescriptorLimit::hardLimit() < limit) {
            ADD_FAILURE() << "the hard descriptor limit is below " << limit;
            continue;
        }
        testing_support::DescriptorLimit raised(limit);
        DescriptorsFilled filled(c.lowestFree);
        // Taken after the filling, so that the comparison at the end checks only what the launch
        // itself opened and closed.
        const std::vector<int> before = openDescriptors();

        int highest = -1;
        std::string output;
        std::string errors;
        Pipe pipe;
        // The stdin feeder records the highest open descriptor while the pipe is running, then
        // hands over one line and returns false.
        pipe.m_stdin = {PIPE_FD, [&](std::vector<char>& buffer) {
                            highest = openDescriptors().back();
                            const std::string text = "high descriptors\n";
                            buffer.assign(text.begin(), text.end());
                            return false;
                        }};
        pipe.m_stdout = {PIPE_FD, [&](const std::vector<char>& chunk) {
                             output.append(chunk.begin(), chunk.end());
                         }};
        // The first child copies its input to stdout and writes one line to its own piped stderr;
        // its stdout feeds the second cat, whose output reaches the receiver.
        Child first("/bin/sh", "-c", "cat; echo error >&2");
        first.m_stderr = {PIPE_FD, [&](const std::vector<char>& chunk) {
                              errors.append(chunk.begin(), chunk.end());
                          }};
        pipe.addProcess(first);
        pipe.addProcess(Child("/bin/cat"));
        const Outcome outcome = outcomeOf([&] { pipe.launch(); });
        EXPECT_EQ(c.failure, outcome.type) << outcome.message;
        if (c.failure.empty()) {
            // A descriptor at or above lowestFree was open while the pipe ran, so the pipe really
            // worked on high numbers.
            EXPECT_LE(c.lowestFree, highest);
            EXPECT_EQ("high descriptors\n", output);
            EXPECT_EQ("error\n", errors);
        }
        testing_support::reapChildren();
        // Whether the launch worked or was refused, the parent is left with exactly the
        // descriptors it had before.
        EXPECT_EQ(before, openDescriptors());
    }
}

} // namespace
