/*
 * Puts a forked child into a caller's state and checks that state afterwards. enter() closes the
 * listed descriptors and sets one disposition for state.signo. The handler it installs only sets a
 * flag, and callersHandlerRanSinceLastAsked() reads and clears that flag, so each check sees only
 * runs since the previous call. signalState() gives a snapshot that can be compared as text, built
 * from the SigBlk and SigIgn status fields and the SIGCHLD and SIGPIPE actions.
 * callersChildAfterwards() reaps the caller's child without blocking and judges the result by the
 * disposition that was entered.
 */
#include "support/CallerState.h"

#include "support/ProcStatus.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// volatile sig_atomic_t so the handler's store is seen by the normal flow; callersHandler is the
// only writer of 1, and callersHandlerRanSinceLastAsked() is the only place that clears it.
volatile sig_atomic_t callersHandlerRan = 0;

void callersHandler(int) {
    callersHandlerRan = 1;
}

} // namespace

void enter(const CallerState& state) {
    for (int fd : state.closed)
        close(fd);
    struct sigaction action = {};
    switch (state.disposition) {
    case Disposition::Unchanged:
        break;
    // Blocked only adds signo to the mask and leaves its action as it was; the other cases replace
    // the action, with an empty handler mask.
    case Disposition::Blocked: {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, state.signo);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        break;
    }
    case Disposition::Ignored:
        action.sa_handler = SIG_IGN;
        sigaction(state.signo, &action, nullptr);
        break;
    case Disposition::HandledWithRestart:
        action.sa_handler = callersHandler;
        action.sa_flags = SA_RESTART;
        sigaction(state.signo, &action, nullptr);
        break;
    case Disposition::HandledWithNoCldWait:
        action.sa_handler = callersHandler;
        action.sa_flags = SA_NOCLDWAIT;
        sigaction(state.signo, &action, nullptr);
        break;
    }
}

std::string signalState() {
    std::string state = "blocked=" + statusField("SigBlk") + " ignored=" + statusField("SigIgn");
    for (int signo : {SIGCHLD, SIGPIPE}) {
        struct sigaction action;
        sigaction(signo, nullptr, &action);
        // The handler is turned into an integer so SIG_DFL, SIG_IGN and a handler address all
        // compare as text; only these four flags enter the text, so no other flag bit ever makes
        // two states differ.
        state += " " + std::to_string(signo) + ":" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(action.sa_handler)) + "/" +
                 std::to_string(action.sa_flags &
                                (SA_RESTART | SA_SIGINFO | SA_NOCLDSTOP | SA_NOCLDWAIT));
    }
    return state;
}

bool callersHandlerRanSinceLastAsked() {
    const bool ran = callersHandlerRan != 0;
    callersHandlerRan = 0;
    return ran;
}

std::string callersChildAfterwards(const CallerState& state, const CallersChild& child) {
    int status = -1;
    // WNOHANG: a child that is still running gives 0, which fails every check below.
    const pid_t reaped = waitpid(child.pid(), &status, WNOHANG);
    const bool aboutSigchld = state.signo == SIGCHLD;
    const bool ignored = aboutSigchld && state.disposition == Disposition::Ignored;
    const bool noCldWait = aboutSigchld && state.disposition == Disposition::HandledWithNoCldWait;
    const bool handled = callersHandlerRanSinceLastAsked();
    if (ignored || noCldWait) {
        // When the kernel reaps the child itself, waitpid fails with ECHILD; any other result
        // means a status or zombie was kept.
        std::string problems =
            reaped == -1 && errno == ECHILD ? "" : "the caller's child was left a zombie\n";
        if (noCldWait && !handled)
            problems += "the caller's SIGCHLD handler did not run\n";
        return problems;
    }
    // The status must still be there and show a normal exit with code 7.
    std::string problems = reaped == child.pid() && exitedWith(status, 7)
                               ? ""
                               : "the caller's child lost its status\n";
    // While blocked, the SIGCHLD must still be pending, so nothing in the pipe may have taken it.
    if (aboutSigchld && state.disposition == Disposition::Blocked) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGCHLD) != 1)
            problems += "the caller's SIGCHLD is not pending\n";
    }
    if (aboutSigchld && state.disposition == Disposition::HandledWithRestart && !handled)
        problems += "the caller's SIGCHLD handler did not run\n";
    return problems;
}

std::string expect(const std::string& what, const std::string& expected,
                   const std::string& actual) {
    // For example, expect("timeout", "a", "b") gives "timeout: expected [a], got [b]" and a line
    // feed.
    return expected == actual ? "" : what + ": expected [" + expected + "], got [" + actual + "]\n";
}

} // namespace testing_support
