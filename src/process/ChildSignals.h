// The signal state a child's program starts with: the caller's mask and the caller's
// dispositions, whatever the launching code has changed for itself in between (the pipe
// blocks SIGCHLD, installs its own SIGCHLD handler and ignores SIGPIPE while it runs).
//
// current() reads the state of the calling thread and process; it cannot fail. The child
// sets it between fork and exec (LaunchChild.cpp): every disposition the caller did not
// ignore becomes SIG_DFL, what the caller ignored is ignored, and last the mask is set.
#pragma once

#include <csignal>

namespace tarvo::process {

struct ChildSignals {
    sigset_t mask;
    sigset_t ignored;

    static ChildSignals current() noexcept;
};

inline bool isIgnored(const struct sigaction& action) noexcept {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

inline bool isDefault(const struct sigaction& action) noexcept {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Every signal with a disposition to read or set. SIGKILL and SIGSTOP have none, and glibc
// keeps two real-time signals for itself, which sigaction refuses: those calls fail and
// change nothing.
template <typename Visit>
void forEachSignal(Visit visit) noexcept {
    for (int signo = 1; signo < NSIG; ++signo) {
        if (signo != SIGKILL && signo != SIGSTOP)
            visit(signo);
    }
}

} // namespace tarvo::process
