/*
 * Each constructor changes the signal state and saves what it replaced; each destructor puts
 * exactly that back, throwing on failure only when no exception is unwinding.
 */
#include "process/SignalGuards.h"

#include "error/SystemError.h"
#include "syscall/Syscall.h"

#include <cerrno>

namespace tarvo::process {

SignalBlockGuard::SignalBlockGuard(int signo)
    : m_savedMask() {
    sigset_t set;
    // With a null set, SIG_BLOCK only reads the mask; blocking that mask plus signo changes
    // nothing but signo, and m_savedMask receives the mask found.
    if (retryOnEintr([&] { return ::sigprocmask(SIG_BLOCK, nullptr, &set); }) == -1)
        throw SystemError("get sigprocmask");
    if (::sigaddset(&set, signo) == -1)
        throw SystemError("sigaddset");
    if (retryOnEintr([&] { return ::sigprocmask(SIG_BLOCK, &set, &m_savedMask); }) == -1)
        throw SystemError("set sigprocmask");
}

SignalBlockGuard::~SignalBlockGuard() noexcept(false) {
    const int savedErrno = errno;
    // SIG_SETMASK puts the whole saved mask back, so a signal blocked before the guard stays
    // blocked.
    if (retryOnEintr([&] { return ::sigprocmask(SIG_SETMASK, &m_savedMask, nullptr); }) == -1) {
        if (!m_unwinding.unwinding())
            throw SystemError("restore sigprocmask");
        errno = savedErrno;
    }
}

SigpipeIgnored::SigpipeIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    if (retryOnEintr([&] { return ::sigaction(SIGPIPE, &ignore, &m_saved); }) == -1)
        throw SystemError("ignore SIGPIPE");
}

SigpipeIgnored::~SigpipeIgnored() noexcept(false) {
    if (retryOnEintr([&] { return ::sigaction(SIGPIPE, &m_saved, nullptr); }) == -1 &&
        !m_unwinding.unwinding())
        throw SystemError("restore SIGPIPE action");
}

} // namespace tarvo::process
