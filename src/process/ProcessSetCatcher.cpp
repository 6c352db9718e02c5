#include "process/ProcessSetCatcher.h"

#include "error/SystemError.h"
#include "process/Syscall.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::process {

namespace {

// The one catcher the SIGCHLD handler may reach; set last by install, cleared last by
// uninstall.
ProcessSetCatcher* volatile installedCatcher = nullptr;

} // namespace

ProcessSetCatcher::ProcessSetCatcher() noexcept
    : m_savedAction() {}

ProcessSetCatcher::~ProcessSetCatcher() noexcept(false) {
    const bool inException = m_unwinding.unwinding();
    try {
        uninstall(inException);
    } catch (...) {
        // The handler must never reach this object once it is gone: give SIGCHLD back
        // whatever the reason for the failure.
        try {
            uninstall(true);
        } catch (...) {
        }
        if (installedCatcher == this)
            installedCatcher = nullptr;
        if (!inException)
            throw;
    }
}

void ProcessSetCatcher::install() {
    if (installedCatcher)
        throw std::logic_error("ProcessSetCatcher instance has been installed already");

    // The control pipe comes first, so that a failure here leaves SIGCHLD untouched.
    m_control.open("process set catcher control pipe", O_NONBLOCK);

    struct sigaction action = {};
    action.sa_sigaction = &ProcessSetCatcher::handleSignal;
    // No SA_RESTART: every call of the library retries on EINTR, and select must wake.
    action.sa_flags = SA_NOCLDSTOP | SA_SIGINFO;
    retryOnEintr([&] { return ::sigprocmask(SIG_BLOCK, nullptr, &action.sa_mask); });
    if (retryOnEintr([&] { return ::sigaction(SIGCHLD, &action, &m_savedAction); }) == -1) {
        const SystemError error("sigaction");
        m_control[PipeOwner::READ_END].closeQuietly();
        m_control[PipeOwner::WRITE_END].closeQuietly();
        throw error;
    }
    installedCatcher = this;
}

void ProcessSetCatcher::uninstall(bool inException) {
    // A catcher whose install() was refused must leave the installed one alone.
    if (installedCatcher != this)
        return;
    m_control[PipeOwner::READ_END].closeQuietly();
    m_control[PipeOwner::WRITE_END].closeQuietly();
    if (!inException && m_statuses.size() > m_terminated)
        throw std::logic_error("there're some child processes still running");
    {
        // The handler reads the map; it must not run while the map is taken apart.
        SignalBlockGuard guard;
        guard.block(SIGCHLD);
        m_statuses.clear();
        m_terminated = 0;
    }
    if (retryOnEintr([&] { return ::sigaction(SIGCHLD, &m_savedAction, nullptr); }) == -1)
        throw SystemError("restore sigaction");
    installedCatcher = nullptr;
}

std::size_t ProcessSetCatcher::clear_control() {
    assert(0 <= m_control.fd(PipeOwner::READ_END));
    const int savedErrno = errno;
    std::size_t count = 0;
    char byte;
    for (;;) {
        const ssize_t n = ::read(m_control.fd(PipeOwner::READ_END), &byte, 1);
        if (n == 1) {
            ++count;
        } else if (n == -1 && errno == EINTR) {
            continue;
        } else {
            errno = savedErrno;
            return count;
        }
    }
}

void ProcessSetCatcher::handleSignal(int, siginfo_t*, void*) {
    ProcessSetCatcher* catcher = installedCatcher;
    if (!catcher)
        return;
    const int savedErrno = errno;
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid == -1 && errno == EINTR)
            continue;
        if (pid <= 0)
            break;
        // Children that are not registered are reaped all the same; their status is dropped.
        const auto found = catcher->m_statuses.find(pid);
        if (found == catcher->m_statuses.end())
            continue;
        found->second.received = 1;
        found->second.status = status;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            ++catcher->m_terminated;
            // Only a wake-up call: a full pipe already holds one.
            retryOnEintr(
                [&] { return ::write(catcher->m_control.fd(PipeOwner::WRITE_END), "t", 1); });
        }
    }
    errno = savedErrno;
}

SignalBlockGuard::SignalBlockGuard() noexcept
    : m_savedMask() {}

SignalBlockGuard::~SignalBlockGuard() noexcept(false) {
    if (!m_saved)
        return;
    const int savedErrno = errno;
    if (retryOnEintr([&] { return ::sigprocmask(SIG_SETMASK, &m_savedMask, nullptr); }) == -1) {
        if (!m_unwinding.unwinding())
            throw SystemError("restore sigprocmask");
        errno = savedErrno;
    }
}

void SignalBlockGuard::block(int signo) {
    sigset_t set;
    if (retryOnEintr([&] { return ::sigprocmask(SIG_BLOCK, nullptr, &set); }) == -1)
        throw SystemError("get sigprocmask");
    if (::sigaddset(&set, signo) == -1)
        throw SystemError("sigaddset");
    sigset_t previous;
    if (retryOnEintr([&] { return ::sigprocmask(SIG_BLOCK, &set, &previous); }) == -1)
        throw SystemError("set sigprocmask");
    if (!m_saved)
        m_savedMask = previous;
    m_saved = true;
}

} // namespace tarvo::process
