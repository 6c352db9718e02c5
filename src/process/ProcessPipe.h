// tarvo::process::Pipe runs a chain of children the way a shell pipeline does: each
// process's standard output feeds the next one's input, the first can be fed from a
// DataProvider, the last one's output and any process's standard error can be collected by
// DataReceivers, all in one loop in the calling thread. launch() returns once every process
// has ended, with the raw wait status of the last one.
//
// The pipe-level flags (the PipeFlags base) fill in what a process left unset. A pipe is
// launched once its first program has started: from then on std::logic_error refuses
// another launch and adding processes, after a launch that failed part-way too. A launch
// that failed before that (its first program could not start, another pipe's launch was
// running) leaves the pipe unlaunched, to be launched again. A launch without processes is
// refused.
//
// The caller's state is its own: each program starts with the caller's signal mask and
// dispositions as they were when launch() was called, the pipe reaps only its own
// children, and the mask and dispositions are as they were when launch() returns.
//
// No child outlives a launch() that fails: when it leaves by an exception (a failed system
// call, a program that cannot start, a callback that throws, m_timeout running out, which
// raises TimeoutError, m_stopDescriptor becoming readable, which raises StoppedError), the
// children still running are killed with SIGKILL and all of them are reaped before the
// exception leaves, unchanged.
#pragma once

#include "process/Deadline.h"
#include "process/OutputChannels.h"
#include "process/ProcessParameters.h"
#include "process/ProcessSetCatcher.h"

#include <stdexcept>
#include <vector>

namespace tarvo::process {

// A pipe's m_stopDescriptor became readable before launch() had ended.
class StoppedError : public std::runtime_error {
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
    void takePipeDefaults();

    std::vector<Parameters<PipeProcessFlags>> m_processes;
    std::vector<ProcessStatus> m_results;
};

} // namespace tarvo::process
