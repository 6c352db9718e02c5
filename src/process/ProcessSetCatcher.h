// tarvo::process::ProcessSetCatcher collects the exit statuses of the children registered
// with it, and of no other process, without ever blocking. While installed it owns
// SIGCHLD: its handler only writes a byte into a non-blocking control pipe that a select
// loop watches; reap() then takes the statuses of the registered children that have ended,
// each by its pid, so that the host's other children keep theirs for their owner. Only one
// catcher is installed at a time.
//
// terminateAll() is for a run that fails: it kills the registered children still running
// and waits for them all, so that none outlives the run. When the catcher gives SIGCHLD
// back, a host child that ended meanwhile is reaped where the kernel would have reaped it
// (SIGCHLD ignored, or SA_NOCLDWAIT), and the host gets its SIGCHLD again unless it ignores
// it.
//
// Failures raise tarvo::SystemError ("sigaction", "restore sigaction", ...) or
// std::logic_error (a second install, uninstalling with registered children running).
#pragma once

#include "process/FdOwner.h"
#include "syscall/Unwinding.h"

#include <cassert>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <sys/types.h>

namespace tarvo::process {

struct ProcessStatus {
    std::int32_t received = 0; // 1 once the child has ended and its status is stored
    std::int32_t status = -1;  // the raw wait status; -1 if somebody else took it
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

    void append(pid_t pid) {
        assert(pid > 0);
        m_statuses[pid] = ProcessStatus();
    }
    bool hasStatus(pid_t pid) const { return record(pid).received != 0; }
    int status(pid_t pid) const { return record(pid).status; }

    // Reads and drops the wake-up bytes of the handler; returns their number.
    std::size_t clear_control();
    // Takes the statuses of the registered children that have ended; returns their number.
    std::size_t reap();
    // Kills the registered children still running and waits for every one of them.
    void terminateAll() noexcept;

    PipeOwner m_control;

private:
    static void handleSignal(int signo);

    const ProcessStatus& record(pid_t pid) const {
        assert(pid > 0);
        const auto found = m_statuses.find(pid);
        if (found == m_statuses.end())
            throw std::out_of_range("no such pid");
        return found->second;
    }
    void store(ProcessStatus& record, pid_t result, int status);
    // Takes the status of each registered child not yet ended, waiting as the waitpid flags
    // say (WNOHANG: only those that have ended); returns how many it took.
    std::size_t collect(int flags);
    void handOverOtherExits() noexcept;

    std::map<pid_t, ProcessStatus> m_statuses;
    std::uint64_t m_terminated = 0;
    struct sigaction m_savedAction;
    UnwindingDetector m_unwinding;
};

} // namespace tarvo::process
