#include "process/ChildSignals.h"

#include <cerrno>
#include <pthread.h>

namespace tarvo::process {

ChildSignals ChildSignals::current() noexcept {
    // sigaction refuses the signals glibc keeps for itself (EINVAL): that is no failure.
    const int savedErrno = errno;
    ChildSignals state;
    pthread_sigmask(SIG_BLOCK, nullptr, &state.mask);
    sigemptyset(&state.ignored);
    forEachSignal([&](int signo) {
        struct sigaction action;
        if (sigaction(signo, nullptr, &action) == 0 && isIgnored(action))
            sigaddset(&state.ignored, signo);
    });
    errno = savedErrno;
    return state;
}

} // namespace tarvo::process
