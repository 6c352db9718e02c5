// The child-exit catcher with real children: statuses are taken by pid, for registered
// children only, also for exits that happened while SIGCHLD was blocked; the handler wakes
// the control pipe; one catcher at a time; terminateAll() leaves no child behind; and the
// SIGCHLD action found at install() is back after the catcher is gone.
#include "process/ProcessSetCatcher.h"
#include "process/SignalGuards.h"

#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using tarvo::process::ProcessSetCatcher;
using tarvo::process::SignalBlockGuard;
using testing_support::Outcome;
using testing_support::outcomeOf;

void ignoreSignal(int) {}

// A child that leaves at once with the given code.
pid_t startChild(int code) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(code);
    return pid;
}

// A child that runs until it is killed.
pid_t startSleeper() {
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;)
            pause();
    }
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
    testing_support::SignalDisposition m_previous{SIGCHLD, ignoreSignal};
};

TEST_F(ProcessSetCatcherTest, TakesTheStatusesOfRegisteredChildrenOnlyByPid) {
    ProcessSetCatcher catcher;
    SignalBlockGuard guard(SIGCHLD);
    catcher.install();
    const std::vector<pid_t> registered = {startChild(3), startChild(0)};
    const pid_t stranger = startChild(5);
    for (pid_t pid : {registered[0], registered[1], stranger})
        awaitExit(pid);
    for (pid_t pid : registered) {
        catcher.append(pid);
        EXPECT_FALSE(catcher.hasStatus(pid));
        EXPECT_EQ(-1, catcher.status(pid));
    }

    EXPECT_EQ(2u, catcher.reap());
    EXPECT_EQ(0u, catcher.reap());
    ASSERT_TRUE(catcher.hasStatus(registered[0]));
    ASSERT_TRUE(catcher.hasStatus(registered[1]));
    EXPECT_TRUE(testing_support::exitedWith(catcher.status(registered[0]), 3));
    EXPECT_EQ(0, catcher.status(registered[1]));

    // The stranger's status is still there for its owner, and unknown to the catcher.
    const Outcome unknown = outcomeOf([&] { catcher.hasStatus(stranger); });
    EXPECT_EQ("std::out_of_range", unknown.type);
    EXPECT_EQ("no such pid", unknown.message);
    EXPECT_EQ("no such pid", outcomeOf([&] { catcher.status(stranger); }).message);
    int status = -1;
    EXPECT_EQ(stranger, waitpid(stranger, &status, 0));
    EXPECT_TRUE(testing_support::exitedWith(status, 5)) << status;
}

TEST_F(ProcessSetCatcherTest, EachSigchldWakesTheControlPipe) {
    ProcessSetCatcher catcher;
    catcher.install();
    EXPECT_EQ(0u, catcher.clear_control());
    pid_t child;
    {
        SignalBlockGuard guard(SIGCHLD);
        child = startChild(0);
        catcher.append(child);
        awaitExit(child);
    } // the pending SIGCHLD is delivered here
    EXPECT_LE(1u, catcher.clear_control());
    EXPECT_EQ(0u, catcher.clear_control());
    EXPECT_EQ(1u, catcher.reap());
    EXPECT_TRUE(reaped(child));
}

TEST_F(ProcessSetCatcherTest, OnlyOneCatcherIsInstalledAtATime) {
    {
        ProcessSetCatcher first;
        first.install();
        EXPECT_NE(ignoreSignal, testing_support::currentHandler(SIGCHLD));
        ProcessSetCatcher second;
        const Outcome refused = outcomeOf([&] { second.install(); });
        EXPECT_EQ("std::logic_error", refused.type);
        EXPECT_EQ("ProcessSetCatcher instance has been installed already", refused.message);

        const pid_t child = startChild(0);
        first.append(child);
        awaitExit(child);
        first.reap();
        EXPECT_TRUE(first.hasStatus(child));
    }
    EXPECT_EQ(ignoreSignal, testing_support::currentHandler(SIGCHLD));

    ProcessSetCatcher next;
    EXPECT_EQ("", outcomeOf([&] { next.install(); }).type);
}

TEST_F(ProcessSetCatcherTest, TerminateAllKillsTheRunningAndReapsEveryChild) {
    ProcessSetCatcher catcher;
    catcher.install();
    const pid_t ended = startChild(4);
    const pid_t running = startSleeper();
    catcher.append(ended);
    catcher.append(running);
    awaitExit(ended);
    catcher.terminateAll();
    EXPECT_TRUE(reaped(ended));
    EXPECT_TRUE(reaped(running));
    EXPECT_TRUE(testing_support::exitedWith(catcher.status(ended), 4));
    EXPECT_TRUE(WIFSIGNALED(catcher.status(running)));
    EXPECT_EQ(SIGKILL, WTERMSIG(catcher.status(running)));
}

TEST_F(ProcessSetCatcherTest, DestroyedDuringUnwindingWithChildrenRunningRaisesNothing) {
    pid_t child = -1;
    try {
        ProcessSetCatcher catcher;
        catcher.install();
        child = startSleeper();
        catcher.append(child);
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("unwinding", e.what());
    }
    EXPECT_EQ(ignoreSignal, testing_support::currentHandler(SIGCHLD));
    // The catcher on its own neither kills nor waits: the child is still there.
    EXPECT_EQ(0, waitpid(child, nullptr, WNOHANG));
    kill(child, SIGKILL);
    int status = -1;
    EXPECT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
}

} // namespace
