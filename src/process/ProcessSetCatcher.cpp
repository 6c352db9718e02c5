#include "process/ProcessSetCatcher.h"

#include "error/SystemError.h"
#include "process/ChildSignals.h"
#include "syscall/Syscall.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::process {

namespace {

// The one catcher installed, and the descriptor its handler writes to: the handler touches
// nothing else, so it never races with the code it interrupts.
ProcessSetCatcher* installedCatcher = nullptr;
volatile sig_atomic_t wakeDescriptor = -1;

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
    wakeDescriptor = m_control.fd(PipeOwner::WRITE_END);

    struct sigaction action = {};
    action.sa_handler = &ProcessSetCatcher::handleSignal;
    // pselect ends with EINTR whatever the flags; SA_RESTART spares the host's other
    // threads calls that fail with EINTR while a pipe runs.
    action.sa_flags = SA_NOCLDSTOP | SA_RESTART;
    if (retryOnEintr([&] { return ::sigaction(SIGCHLD, &action, &m_savedAction); }) == -1) {
        const SystemError error("sigaction");
        wakeDescriptor = -1;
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
    wakeDescriptor = -1;
    m_control[PipeOwner::READ_END].closeQuietly();
    m_control[PipeOwner::WRITE_END].closeQuietly();
    if (!inException && m_statuses.size() > m_terminated)
        throw std::logic_error("there're some child processes still running");
    m_statuses.clear();
    m_terminated = 0;
    if (retryOnEintr([&] { return ::sigaction(SIGCHLD, &m_savedAction, nullptr); }) == -1)
        throw SystemError("restore sigaction");
    installedCatcher = nullptr;
    handOverOtherExits();
}

// The host's own children may have ended while the catcher held SIGCHLD: their SIGCHLD was
// taken by its handler, and with the host's SIG_IGN or SA_NOCLDWAIT out of force the kernel
// kept them as zombies. A host that has the kernel reap its children never wants them: they
// are reaped (all of the catcher's own are by now). A host that handles SIGCHLD gets it
// again, pending until its mask lets it through, as it would have had it without the
// catcher; on Linux that holds with SA_NOCLDWAIT too.
void ProcessSetCatcher::handOverOtherExits() noexcept {
    const int savedErrno = errno;
    const bool ignored = isIgnored(m_savedAction);
    const bool kernelReaps = ignored || (m_savedAction.sa_flags & SA_NOCLDWAIT) != 0;
    bool ended = false;
    if (kernelReaps) {
        while (retryOnEintr([] { return ::waitpid(-1, nullptr, WNOHANG); }) > 0)
            ended = true;
    } else {
        siginfo_t info = {};
        ended = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }
    if (ended && !ignored)
        ::kill(::getpid(), SIGCHLD);
    errno = savedErrno;
}

std::size_t ProcessSetCatcher::clear_control() {
    assert(0 <= m_control.fd(PipeOwner::READ_END));
    const int savedErrno = errno;
    std::size_t count = 0;
    char bytes[64];
    for (;;) {
        const ssize_t n = retryOnEintr(
            [&] { return ::read(m_control.fd(PipeOwner::READ_END), bytes, sizeof bytes); });
        if (n <= 0) {
            errno = savedErrno; // EAGAIN: nothing more
            return count;
        }
        count += static_cast<std::size_t>(n);
    }
}

void ProcessSetCatcher::store(ProcessStatus& record, pid_t result, int status) {
    // A status somebody else has taken (ECHILD) still ends the child for us.
    record = {1, result > 0 ? status : -1};
    ++m_terminated;
}

std::size_t ProcessSetCatcher::collect(int flags) {
    const int savedErrno = errno;
    std::size_t ended = 0;
    for (auto& entry : m_statuses) {
        const pid_t pid = entry.first;
        ProcessStatus& record = entry.second;
        if (record.received)
            continue;
        int status = 0;
        const pid_t result = retryOnEintr([&] { return ::waitpid(pid, &status, flags); });
        if (result == 0 || (result == -1 && errno != ECHILD))
            continue;
        store(record, result, status);
        ++ended;
    }
    errno = savedErrno;
    return ended;
}

std::size_t ProcessSetCatcher::reap() {
    return collect(WNOHANG);
}

void ProcessSetCatcher::terminateAll() noexcept {
    // Killed all first, so that they end together.
    for (const auto& [pid, record] : m_statuses) {
        if (!record.received)
            ::kill(pid, SIGKILL);
    }
    collect(0);
}

void ProcessSetCatcher::handleSignal(int) {
    const int fd = wakeDescriptor;
    if (fd < 0)
        return;
    const int savedErrno = errno;
    // Only a wake-up call: a full pipe already holds one.
    retryOnEintr([&] { return ::write(fd, "t", 1); });
    errno = savedErrno;
}

} // namespace tarvo::process
