// The child-exit catcher with real children: exits while SIGCHLD is blocked are recorded
// once the mask is restored, unregistered children are reaped and dropped, one catcher at a
// time, and the SIGCHLD action found at install() is back after the catcher is gone.
#include "process/ProcessSetCatcher.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using process_testing::Outcome;
using process_testing::outcomeOf;
using tarvo::process::ProcessSetCatcher;
using tarvo::process::SignalBlockGuard;

void ignoreSignal(int) {}

// A child that leaves at once with the given code.
pid_t startChild(int code) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(code);
    return pid;
}

// Waits until the child has ended without reaping it.
void awaitExit(pid_t pid) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

bool reaped(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class ProcessSetCatcherTest : public ::testing::Test {
protected:
    // A SIGCHLD action of the test's own, to see that the catcher puts it back.
    process_testing::SignalDisposition m_previous{SIGCHLD, ignoreSignal};
};

TEST_F(ProcessSetCatcherTest, ExitsWhileBlockedAreRecordedWhenTheMaskIsRestored) {
    ProcessSetCatcher catcher;
    std::vector<pid_t> registered;
    pid_t stranger = -1;
    {
        SignalBlockGuard guard;
        guard.block(SIGCHLD);
        catcher.install();
        registered = {startChild(3), startChild(0)};
        stranger = startChild(5);
        for (pid_t pid : {registered[0], registered[1], stranger})
            awaitExit(pid);
        for (pid_t pid : registered) {
            catcher.append(pid);
            EXPECT_FALSE(catcher.hasStatus(pid));
            EXPECT_EQ(-1, catcher.status(pid));
        }
    }
    ASSERT_TRUE(catcher.hasStatus(registered[0]));
    ASSERT_TRUE(catcher.hasStatus(registered[1]));
    EXPECT_TRUE(WIFEXITED(catcher.status(registered[0])));
    EXPECT_EQ(3, WEXITSTATUS(catcher.status(registered[0])));
    EXPECT_EQ(0, catcher.status(registered[1]));

    // The unregistered child is reaped all the same, and unknown to the catcher.
    EXPECT_TRUE(reaped(stranger));
    const Outcome unknown = outcomeOf([&] { catcher.hasStatus(stranger); });
    EXPECT_EQ("std::out_of_range", unknown.type);
    EXPECT_EQ("no such pid", unknown.message);
    EXPECT_EQ("no such pid", outcomeOf([&] { catcher.status(stranger); }).message);

    // One byte per registered termination.
    EXPECT_EQ(2u, catcher.clear_control());
    EXPECT_EQ(0u, catcher.clear_control());
}

TEST_F(ProcessSetCatcherTest, OnlyOneCatcherIsInstalledAtATime) {
    {
        ProcessSetCatcher first;
        first.install();
        EXPECT_NE(ignoreSignal, process_testing::currentHandler(SIGCHLD));
        ProcessSetCatcher second;
        const Outcome refused = outcomeOf([&] { second.install(); });
        EXPECT_EQ("std::logic_error", refused.type);
        EXPECT_EQ("ProcessSetCatcher instance has been installed already", refused.message);

        pid_t child;
        {
            SignalBlockGuard guard;
            guard.block(SIGCHLD);
            child = startChild(0);
            first.append(child);
        }
        awaitExit(child); // its SIGCHLD is handled before the wait returns
        EXPECT_TRUE(first.hasStatus(child));
    }
    EXPECT_EQ(ignoreSignal, process_testing::currentHandler(SIGCHLD));

    ProcessSetCatcher next;
    EXPECT_EQ("", outcomeOf([&] { next.install(); }).type);
}

TEST_F(ProcessSetCatcherTest, DestroyedDuringUnwindingWithChildrenRunningRaisesNothing) {
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    pid_t child = -1;
    try {
        ProcessSetCatcher catcher;
        SignalBlockGuard guard;
        guard.block(SIGCHLD);
        catcher.install();
        child = fork();
        if (child == 0) {
            close(ends[1]);
            char byte;
            _exit(read(ends[0], &byte, 1) == 0 ? 0 : 1); // runs until the test lets it go
        }
        catcher.append(child);
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("unwinding", e.what());
    }
    EXPECT_EQ(ignoreSignal, process_testing::currentHandler(SIGCHLD));
    close(ends[0]);
    close(ends[1]);
    int status = -1;
    EXPECT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, status);
}

} // namespace
