#include "stop/StopSignals.h"

#include "error/SystemError.h"
#include "process/ChildSignals.h"
#include "syscall/Syscall.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tarvo::mail::postfix {

namespace {

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t noted = 0;
// The write end that the handler wakes a waiting pipe through; -1 while programs are waited
// out.
volatile std::sig_atomic_t wakeDescriptor = -1;
// Its read end, for the pipe to watch.
int watchedDescriptor = -1;

void wake(int fd) noexcept {
    if (fd < 0)
        return;
    const int savedErrno = errno;
    // Non-blocking: a full pipe already says that a stop came.
    retryOnEintr([&] { return ::write(fd, "s", 1); });
    errno = savedErrno;
}

extern "C" void noteStop(int signo) {
    if (noted == 0)
        noted = signo;
    wake(wakeDescriptor);
}

} // namespace

StopSignalsHeld::StopSignalsHeld(OnStop onStop)
    : m_saved()
    , m_outerWake(wakeDescriptor)
    , m_outerStop(watchedDescriptor) {
    static_assert(sizeof stopSignals / sizeof stopSignals[0] == count);
    if (onStop == OnStop::endPrograms) {
        m_stops.open("stop pipe", O_NONBLOCK);
        // A stop noted before this hold ends its programs as well.
        if (noted != 0)
            wake(m_stops.fd(PipeOwner::WRITE_END));
        watchedDescriptor = m_stops.fd(PipeOwner::READ_END);
        wakeDescriptor = m_stops.fd(PipeOwner::WRITE_END);
    } else {
        watchedDescriptor = -1;
        wakeDescriptor = -1;
    }
    struct sigaction note = {};
    note.sa_handler = noteStop;
    // The process library repeats what EINTR cuts short; SA_RESTART spares everything else.
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    for (int i = 0; i < count; ++i) {
        const int signo = stopSignals[i];
        const bool read = ::sigaction(signo, nullptr, &m_saved[i]) == 0;
        // What the caller ignores does not stop vantrel, nor its programs (they inherit that).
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

// Putting back an action read from the kernel cannot fail. The handler sees the enclosing
// hold's descriptor before this one's pipe is closed.
void StopSignalsHeld::restore() noexcept {
    for (int i = 0; i < count; ++i) {
        if (m_caught[i])
            ::sigaction(stopSignals[i], &m_saved[i], nullptr);
        m_caught[i] = false;
    }
    wakeDescriptor = m_outerWake;
    watchedDescriptor = m_outerStop;
}

RunStopped::RunStopped()
    : std::runtime_error(std::string("vantrel was stopped by SIG") + sigabbrev_np(stopSignal())) {}

int stopSignal() noexcept {
    return noted;
}

int stopDescriptor() noexcept {
    return watchedDescriptor;
}

void throwIfStopped() {
    if (watchedDescriptor != -1 && noted != 0)
        throw RunStopped();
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
