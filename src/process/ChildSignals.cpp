#include "process/ChildSignals.h"

#include <pthread.h>

namespace tarvo::process {

namespace {

bool isIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool isDefault(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// SIGKILL and SIGSTOP have no disposition to set, and glibc keeps two real-time signals
// for itself, which sigaction refuses: those calls fail and change nothing.
template <typename Visit>
void forEachSignal(Visit visit) {
    for (int signo = 1; signo < NSIG; ++signo) {
        if (signo != SIGKILL && signo != SIGSTOP)
            visit(signo);
    }
}

} // namespace

ChildSignals ChildSignals::current() noexcept {
    ChildSignals state;
    pthread_sigmask(SIG_BLOCK, nullptr, &state.mask);
    sigemptyset(&state.ignored);
    forEachSignal([&](int signo) {
        struct sigaction action;
        if (sigaction(signo, nullptr, &action) == 0 && isIgnored(action))
            sigaddset(&state.ignored, signo);
    });
    return state;
}

void ChildSignals::applyDispositions() const noexcept {
    forEachSignal([this](int signo) {
        struct sigaction action;
        if (sigaction(signo, nullptr, &action) != 0)
            return;
        const bool ignore = sigismember(&ignored, signo) == 1;
        if (ignore ? isIgnored(action) : isDefault(action))
            return;
        struct sigaction wanted = {};
        wanted.sa_handler = ignore ? SIG_IGN : SIG_DFL;
        sigaction(signo, &wanted, nullptr);
    });
}

void ChildSignals::applyMask() const noexcept {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

} // namespace tarvo::process
