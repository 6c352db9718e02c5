// tarvo::process::ProcessSetCatcher collects the exit statuses of registered children
// without ever blocking. While installed it owns SIGCHLD: its handler reaps every child
// with a non-blocking waitpid, stores the statuses of registered ones and writes one byte
// per termination into a non-blocking control pipe that a select loop can watch.
// Only one catcher is installed at a time.
//
// SignalBlockGuard blocks a signal for a scope and restores the previous mask after it.
//
// Failures raise tarvo::SystemError ("sigaction", "restore sigaction", ...) or
// std::logic_error (a second install, uninstalling with registered children running).
#pragma once

#include "process/FdOwner.h"
#include "process/Unwinding.h"

#include <cassert>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <sys/types.h>

namespace tarvo::process {

struct ProcessStatus {
    std::int32_t received = 0; // 1 once a wait status has been stored
    std::int32_t status = -1;  // the raw wait status
};

class ProcessSetCatcher {
public:
    ProcessSetCatcher() noexcept;
    ~ProcessSetCatcher() noexcept(false);
    ProcessSetCatcher(const ProcessSetCatcher&) = delete;
    ProcessSetCatcher& operator=(const ProcessSetCatcher&) = delete;

    void install();
    // Gives up SIGCHLD. Unless inException, refuses while registered children still run.
    void uninstall(bool inException);

    // Registers a child; SIGCHLD must be blocked, since this changes the map's structure.
    void append(pid_t pid) {
        assert(pid > 0);
        m_statuses[pid] = ProcessStatus();
    }
    bool hasStatus(pid_t pid) const { return record(pid).received != 0; }
    int status(pid_t pid) const { return record(pid).status; }

    // Reads and drops what the handler wrote; returns the number of bytes.
    std::size_t clear_control();

    PipeOwner m_control;

private:
    static void handleSignal(int signo, siginfo_t* info, void* context);

    const ProcessStatus& record(pid_t pid) const {
        assert(pid > 0);
        const auto found = m_statuses.find(pid);
        if (found == m_statuses.end())
            throw std::out_of_range("no such pid");
        return found->second;
    }

    std::map<pid_t, ProcessStatus> m_statuses;
    std::uint64_t m_terminated = 0;
    struct sigaction m_savedAction;
    UnwindingDetector m_unwinding;
};

class SignalBlockGuard {
public:
    SignalBlockGuard() noexcept;
    ~SignalBlockGuard() noexcept(false);
    SignalBlockGuard(const SignalBlockGuard&) = delete;
    SignalBlockGuard& operator=(const SignalBlockGuard&) = delete;

    void block(int signo);

private:
    sigset_t m_savedMask;
    bool m_saved = false;
    UnwindingDetector m_unwinding;
};

} // namespace tarvo::process
