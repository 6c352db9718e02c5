#include "postfix/StopSignals.h"

#include "error/SystemError.h"
#include "process/ChildSignals.h"
#include "process/Syscall.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tarvo::mail::postfix {

namespace {

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t noted = 0;

extern "C" void noteStop(int signo) {
    if (noted == 0)
        noted = signo;
}

} // namespace

StopSignalsHeld::StopSignalsHeld()
    : m_saved() {
    static_assert(sizeof stopSignals / sizeof stopSignals[0] == count);
    struct sigaction note = {};
    note.sa_handler = noteStop;
    // The process library repeats what EINTR cuts short; SA_RESTART spares everything else.
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    for (int i = 0; i < count; ++i) {
        const int signo = stopSignals[i];
        const bool read = ::sigaction(signo, nullptr, &m_saved[i]) == 0;
        // What the caller ignores does not stop vantrel, nor postmap (it inherits that).
        if (read && process::isIgnored(m_saved[i]))
            continue;
        if (!read || ::sigaction(signo, &note, nullptr) != 0) {
            const int error = errno;
            restore();
            throw SystemError(std::string("catch SIG") + sigabbrev_np(signo), error);
        }
        m_caught[i] = true;
    }
}

StopSignalsHeld::~StopSignalsHeld() {
    restore();
}

// Putting back an action read from the kernel cannot fail.
void StopSignalsHeld::restore() noexcept {
    for (int i = 0; i < count; ++i) {
        if (m_caught[i])
            ::sigaction(stopSignals[i], &m_saved[i], nullptr);
        m_caught[i] = false;
    }
}

int stopSignal() noexcept {
    return noted;
}

void endByStopSignal() noexcept {
    const int signo = stopSignal();
    assert(signo != 0);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signo, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signo);
    // Only a signal that cannot end the process gets here; the status says what it was.
    ::_exit(128 + signo);
}

} // namespace tarvo::mail::postfix
