// tarvo::process::Pipe runs a chain of children the way a shell pipeline does: each
// process's standard output feeds the next one's input, the first can be fed from a
// DataProvider, the last one's output and any process's standard error can be collected by
// DataReceivers, all in one select loop in the calling thread. launch() returns once every
// process has ended, with the raw wait status of the last one.
//
// A provider that returns true with an empty buffer is asked again only after the next
// event (output, an exit): the loop never polls, so it must not do that while the first
// process just waits for its input.
//
// The pipe-level flags (the PipeFlags base) fill in what a process left unset. A pipe is
// launched once; std::logic_error refuses a second launch, a launch without processes and
// adding processes afterwards. Failures of system calls raise tarvo::SystemError; children
// still running when launch() fails are neither killed nor waited for.
#pragma once

#include "process/ProcessParameters.h"
#include "process/ProcessSetCatcher.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace tarvo::process {

// launch() ran past the pipe's m_timeout; what() names the limit.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Pipe : public PipeFlags {
public:
    Pipe();
    virtual ~Pipe();

    void addProcess(const Parameters<PipeProcessFlags>& process);
    int launch();

private:
    std::vector<Parameters<PipeProcessFlags>> m_processes;
    std::vector<ProcessStatus> m_results;
};

// Writes as much of buf as the non-blocking descriptor takes, offering half as much after
// each EAGAIN. Returns the number of bytes written; raises tarvo::SystemError "write" when
// not even one byte fits or the write fails. count must not be 0.
std::size_t nonblock_write(int fd, const void* buf, std::size_t count);

} // namespace tarvo::process
