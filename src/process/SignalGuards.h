// The signal state a pipe changes for itself while it runs, each change undone by a guard
// at the end of its scope.
//
// SignalBlockGuard blocks a signal and restores the mask it found. SigpipeIgnored ignores
// SIGPIPE, so that a child that stops reading ends the feeding with EPIPE instead of ending
// the program, and restores the action it found; the children's programs start with the
// caller's disposition all the same (ChildSignals).
//
// The constructors raise tarvo::SystemError ("get sigprocmask", "sigaddset", "set
// sigprocmask", "ignore SIGPIPE"); the destructors raise "restore sigprocmask" or
// "restore SIGPIPE action" only when no exception is unwinding past them.
#pragma once

#include "syscall/Unwinding.h"

#include <csignal>

namespace tarvo::process {

class SignalBlockGuard {
public:
    explicit SignalBlockGuard(int signo);
    ~SignalBlockGuard() noexcept(false);
    SignalBlockGuard(const SignalBlockGuard&) = delete;
    SignalBlockGuard& operator=(const SignalBlockGuard&) = delete;

private:
    sigset_t m_savedMask;
    UnwindingDetector m_unwinding;
};

class SigpipeIgnored {
public:
    SigpipeIgnored();
    ~SigpipeIgnored() noexcept(false);
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

private:
    struct sigaction m_saved;
    UnwindingDetector m_unwinding;
};

} // namespace tarvo::process
