// tarvo::process::ProcessLaunch starts one child with redirected standard streams.
//
// The constructor prepares the child's streams, starts the child (LaunchChild) and returns
// in the parent as soon as the child exists; readException() then waits until the child
// has started its program and raises in the parent whatever failed in the child before that
// (see ChildFailureReport). Every descriptor the parent keeps is close-on-exec, so no later
// child inherits it. The child's program starts with the signal state given, by default the
// caller's at the construction.
//
// close() gives up the parent's descriptors and raises tarvo::SystemError "close" when one
// fails; the destructor closes quietly, so that a launch can be held where a destructor must
// not throw (std::unique_ptr, std::vector).
//
// Raises std::invalid_argument "invalid FD for stdin|stdout|stderr" for a descriptor value
// it does not know, and tarvo::SystemError for a failed call ("stdin pipe", "fork", ...);
// descriptors created so far are closed quietly on the way out.
#pragma once

#include "process/ChildSignals.h"
#include "process/Deadline.h"
#include "process/FdOwner.h"
#include "process/ProcessParameters.h"

#include <array>
#include <memory>
#include <sys/types.h>

namespace tarvo::process {

class ProcessLaunch {
public:
    ProcessLaunch(const char* const* argv, const char* executable, const char* cwd,
                  const char* const* envp, bool closeDescriptors, bool searchPath, bool newSession,
                  const BeforeRunner& beforeRunner, int stdinSetting, int stdoutSetting,
                  int stderrSetting, const ChildSignals* signals = nullptr);
    ~ProcessLaunch() noexcept;
    ProcessLaunch(const ProcessLaunch&) = delete;
    ProcessLaunch& operator=(const ProcessLaunch&) = delete;

    // Waits until the child has started its program, then raises what failed before that.
    void readException();
    int wait(); // the raw wait status; a pipe reaps through its catcher instead
    void close();

    pid_t m_pid = -1;
    FdOwner m_stdin;  // parent's write end when stdin was PIPE_FD
    FdOwner m_stdout; // parent's read end when stdout was PIPE_FD
    FdOwner m_stderr; // parent's read end when stderr was PIPE_FD
    PipeOwner m_control;

private:
    // Every descriptor the launch may still hold, in the order they are closed.
    std::array<FdOwner*, 5> owners() noexcept;
};

// Launches one process of a pipe with the standard input and output the pipe chose for it;
// its standard error is its own m_stderr.fd, UNSET_FD meaning inherit.
std::unique_ptr<ProcessLaunch> launchProcess(const Parameters<PipeProcessFlags>& process,
                                             int stdinSetting, int stdoutSetting,
                                             const ChildSignals* signals = nullptr);

// Waits until the child has started its program or failed, which its control pipe shows by
// becoming readable. Without a before-runner that is so when the start returns; a
// before-runner may take its time. Raises TimeoutError once the deadline passes first, and
// tarvo::SystemError "poll" when the wait fails.
void awaitStart(const ProcessLaunch& launch, const Deadline& deadline);

} // namespace tarvo::process
