// Children that the pipe knows nothing about end all the time while it runs: some forked
// before the launch end during it, and the data provider forks more on every call. Their
// SIGCHLDs interrupt every call of the select loop and the catcher reaps them along with the
// pipe's own children. No exit of the pipe's children may be lost, no data either, and the
// run must end.
#include "process/ProcessParameters.h"
#include "process/ProcessPipe.h"
#include "support/FaultSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvo::process;

constexpr int rounds = 10;
constexpr int childrenBeforeLaunch = 50;
constexpr int childrenPerChunk = 2;
constexpr std::size_t chunks = 64;
constexpr std::size_t chunkSize = 4096;

// Unrelated children: each ends after its delay with a status nobody asked for.
void forkUnrelated(int count, int delayStepMicroseconds) {
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::usleep(static_cast<useconds_t>(i * delayStepMicroseconds));
            ::_exit(100 + i % 50);
        }
    }
}

// One run of a chain of three processes that exit with 3, 5 and the round's own code.
std::string runRound(int round) {
    const int lastCode = 10 + round;
    Pipe pipe;
    pipe.addProcess(Parameters<PipeProcessFlags>("/bin/sh", "-c", "cat; exit 3"));
    pipe.addProcess(Parameters<PipeProcessFlags>("/bin/sh", "-c", "cat; exit 5"));
    pipe.addProcess(
        Parameters<PipeProcessFlags>("/bin/sh", "-c", "cat; exit " + std::to_string(lastCode)));

    std::size_t fed = 0;
    pipe.m_stdin = {PIPE_FD, [&fed](std::vector<char>& buffer) {
                        forkUnrelated(childrenPerChunk, 0);
                        buffer.assign(chunkSize, static_cast<char>('a' + fed % 26));
                        return ++fed < chunks;
                    }};
    std::string received;
    pipe.m_stdout = {PIPE_FD, [&received](const std::vector<char>& chunk) {
                         received.append(chunk.begin(), chunk.end());
                     }};
    std::vector<std::size_t> exited;
    pipe.m_onExit = [&exited](std::size_t index) { exited.push_back(index); };

    forkUnrelated(childrenBeforeLaunch, 1000);
    const int status = pipe.launch();
    testing_support::reapChildren();

    std::string expectedData;
    for (std::size_t i = 0; i < chunks; ++i)
        expectedData.append(chunkSize, static_cast<char>('a' + i % 26));
    std::sort(exited.begin(), exited.end());
    std::string problems;
    if (!testing_support::exitedWith(status, lastCode))
        problems += " wait status " + std::to_string(status);
    if (exited != std::vector<std::size_t>{0, 1, 2})
        problems += " " + std::to_string(exited.size()) + " exit calls";
    if (received != expectedData)
        problems += " " + std::to_string(received.size()) + " bytes received";
    return problems.empty() ? "" : "round " + std::to_string(round) + ":" + problems + "\n";
}

TEST(SigchldFlood, LosesNoStatusNoExitAndNoData) {
    const testing_support::ChildOutcome outcome = testing_support::runForked(
        [] {
            std::string problems;
            for (int round = 0; round < rounds; ++round)
                problems += runRound(round);
            return problems.empty() ? "all rounds right" : problems;
        },
        90);
    EXPECT_TRUE(outcome.finished())
        << "status " << outcome.status
        << (WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGALRM ? " (hung)" : "");
    EXPECT_EQ("all rounds right", outcome.report);
}

} // namespace
