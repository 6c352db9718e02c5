#include "process/ProcessPipe.h"

#include "error/SystemError.h"
#include "process/ChildSignals.h"
#include "process/Deadline.h"
#include "process/DescriptorSet.h"
#include "process/InputFeeder.h"
#include "process/ProcessLaunch.h"
#include "process/SignalGuards.h"
#include "syscall/Syscall.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/select.h>

namespace tarvo::process {

namespace {

int inheritIfUnset(int setting) {
    return setting == UNSET_FD ? INHERIT_FD : setting;
}

// A stop that came before the run is seen before any process starts; one that comes while
// it runs wakes the wait in pass().
void refuseIfStopped(int stopDescriptor) {
    if (stopDescriptor == -1)
        return;
    pollfd watched = {stopDescriptor, POLLIN, 0};
    const int ready = retryOnEintr([&] { return ::poll(&watched, 1, 0); });
    if (ready == -1)
        throw SystemError("poll");
    if (ready == 1)
        throw StoppedError("the pipe was stopped");
}

// One run of a pipe: its deadline, the signal state it sets for itself, the catcher, the
// launches and the loop that feeds, reads and notices the exits until every process has
// ended. Made once by Pipe::launch(); its members come up in the order declared and go
// down in reverse.
class PipeRun {
public:
    PipeRun(PipeFlags& flags, std::vector<Parameters<PipeProcessFlags>>& processes,
            std::vector<ProcessStatus>& results);
    ~PipeRun();
    PipeRun(const PipeRun&) = delete;
    PipeRun& operator=(const PipeRun&) = delete;

    // Runs the pipe to its end; returns the raw wait status of the last process. No child
    // outlives a run that leaves by an exception.
    int run();

private:
    void startChain();
    void watchChannels();
    bool allEnded() const { return m_ended == m_results.size(); }
    void pass();
    bool waitInterrupted(DescriptorSet& readReady, DescriptorSet* writeReady);
    void noteExits();

    PipeFlags& m_flags;
    std::vector<Parameters<PipeProcessFlags>>& m_processes;
    std::vector<ProcessStatus>& m_results;
    const Deadline m_deadline;
    // The guards, in the order Pipe::launch() gives the reason for.
    const ChildSignals m_callerSignals;
    const SignalBlockGuard m_sigchldBlocked;
    const SigpipeIgnored m_sigpipeIgnored;
    ProcessSetCatcher m_catcher;
    std::vector<std::unique_ptr<ProcessLaunch>> m_launches;

    sigset_t m_waitMask;
    DescriptorSet m_readMaster;
    DescriptorSet m_writeMaster;
    std::optional<InputFeeder> m_feeder;
    OutputChannelsHandler m_channels;
    std::size_t m_ended = 0;
};

PipeRun::PipeRun(PipeFlags& flags, std::vector<Parameters<PipeProcessFlags>>& processes,
                 std::vector<ProcessStatus>& results)
    : m_flags(flags)
    , m_processes(processes)
    , m_results(results)
    , m_deadline(Deadline::Clock::now(), flags.m_timeout)
    , m_callerSignals(ChildSignals::current())
    , m_sigchldBlocked(SIGCHLD)
    , m_launches(processes.size())
    , m_waitMask(m_callerSignals.mask) {
    m_catcher.install();
    // The catcher's handler may run only in pselect, whatever the caller blocks.
    sigdelset(&m_waitMask, SIGCHLD);
}

// What is left of the launches is closed quietly, last process first.
PipeRun::~PipeRun() {
    while (!m_launches.empty())
        m_launches.pop_back();
}

int PipeRun::run() {
    try {
        refuseIfStopped(m_flags.m_stopDescriptor);
        startChain();
        watchChannels();
        while (!allEnded())
            pass();
        m_channels.drain();
        for (auto launch = m_launches.rbegin(); launch != m_launches.rend(); ++launch)
            (*launch)->close();
    } catch (...) {
        m_catcher.terminateAll();
        throw;
    }
    return m_results.back().status;
}

// Starts every process in turn, each connected to the one before. A child is registered
// with the catcher as soon as it exists, before it has shown that its program started, so
// that one that failed is reaped with the rest.
void PipeRun::startChain() {
    const std::size_t last = m_processes.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        const int input =
            i == 0 ? inheritIfUnset(m_flags.m_stdin.fd) : m_launches[i - 1]->m_stdout.fd();
        const int output = i == last ? inheritIfUnset(m_flags.m_stdout.fd) : PIPE_FD;
        m_launches[i] = launchProcess(m_processes[i], input, output, &m_callerSignals);
        m_catcher.append(m_launches[i]->m_pid);
        // The child holds its own copy of the previous read end now.
        if (i > 0)
            m_launches[i - 1]->m_stdout.close();
        if (m_deadline.isSet())
            awaitStart(*m_launches[i], m_deadline);
        m_launches[i]->readException();
        m_results.push_back(ProcessStatus());
    }
}

void PipeRun::watchChannels() {
    m_feeder.emplace(m_flags.m_stdin, m_launches.front()->m_stdin, m_writeMaster);
    m_readMaster.add(m_catcher.m_control.fd(PipeOwner::READ_END));
    if (m_flags.m_stopDescriptor != -1)
        m_readMaster.add(m_flags.m_stopDescriptor);
    if (m_flags.m_stdout.fd == PIPE_FD)
        m_channels.registerChannel(&m_launches.back()->m_stdout, &m_flags.m_stdout.receiver,
                                   &m_readMaster);
    for (std::size_t i = 0; i < m_processes.size(); ++i) {
        if (m_processes[i].m_stderr.fd == PIPE_FD)
            m_channels.registerChannel(&m_launches[i]->m_stderr, &m_processes[i].m_stderr.receiver,
                                       &m_readMaster);
    }
}

// One pass of the loop: a wait, then the exits, the feeding and the outputs.
void PipeRun::pass() {
    const bool writing = m_feeder->prepare();
    DescriptorSet readReady = m_readMaster;
    DescriptorSet writeReady = m_writeMaster;
    const bool interrupted = waitInterrupted(readReady, writing ? &writeReady : nullptr);
    if (m_flags.m_stopDescriptor != -1 && readReady.contains(m_flags.m_stopDescriptor))
        throw StoppedError("the pipe was stopped");
    if (interrupted || readReady.contains(m_catcher.m_control.fd(PipeOwner::READ_END)))
        noteExits();
    if (writing && writeReady.contains(m_feeder->fd()))
        m_feeder->write();
    m_channels.handleOutput(&readReady, &m_readMaster);
}

// Waits for the descriptors, the deadline, the time the provider is to be asked again, or
// a signal. True when a signal, most likely SIGCHLD, cut the wait short: the sets then say
// nothing and are emptied.
bool PipeRun::waitInterrupted(DescriptorSet& readReady, DescriptorSet* writeReady) {
    std::optional<Deadline::Clock::duration> wait;
    if (m_deadline.isSet())
        wait = m_deadline.left();
    if (const auto askAgain = m_feeder->askAgainIn())
        wait = wait ? std::min<Deadline::Clock::duration>(*wait, *askAgain) : *askAgain;
    const timespec limit = wait ? toTimespec(*wait) : timespec{};
    const int ready = ::pselect(DescriptorSet::capacity, readReady.native(),
                                writeReady ? writeReady->native() : nullptr, nullptr,
                                wait ? &limit : nullptr, &m_waitMask);
    if (ready != -1)
        return false;
    if (errno != EINTR)
        throw SystemError("select");
    readReady.clear();
    if (writeReady)
        writeReady->clear();
    return true;
}

void PipeRun::noteExits() {
    m_catcher.clear_control();
    m_catcher.reap();
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        const pid_t pid = m_launches[i]->m_pid;
        if (m_results[i].received || !m_catcher.hasStatus(pid))
            continue;
        m_results[i] = {1, m_catcher.status(pid)};
        ++m_ended;
        if (m_processes[i].m_onExit)
            m_processes[i].m_onExit(i);
        if (i == 0)
            m_feeder->stop(); // nobody reads the rest
    }
}

} // namespace

Pipe::Pipe() = default;
Pipe::~Pipe() = default;

void Pipe::addProcess(const Parameters<PipeProcessFlags>& process) {
    if (!m_results.empty())
        throw std::logic_error("adding processes to the launched pipe is prohibited");
    m_processes.push_back(process);
}

// What a process left unset, it takes from the pipe.
void Pipe::takePipeDefaults() {
    for (Parameters<PipeProcessFlags>& process : m_processes) {
        if (!m_workingDirectory.empty() && process.m_workingDirectory.empty())
            process.m_workingDirectory = m_workingDirectory;
        if (m_environment && !process.m_environment)
            process.m_environment = m_environment;
        if (m_closeDescriptors)
            process.m_closeDescriptors = true;
        if (m_beforeRunner && !process.m_beforeRunner)
            process.m_beforeRunner = m_beforeRunner;
        if (m_stderr.fd != UNSET_FD && process.m_stderr.fd == UNSET_FD)
            process.m_stderr = m_stderr;
        if (m_onExit && !process.m_onExit)
            process.m_onExit = m_onExit;
    }
}

int Pipe::launch() {
    if (!m_results.empty())
        throw std::logic_error("the pipe has been launched already");
    if (m_processes.empty())
        throw std::logic_error("No processes to launch were assigned so far");
    takePipeDefaults();
    // The run reads the caller's signal state first, which each program starts with; then
    // blocks SIGCHLD, ignores SIGPIPE and installs the catcher, and undoes them in reverse.
    // So SIGCHLD is blocked before the catcher takes it and after the catcher gave it back:
    // it comes through only while the loop waits in pselect, no exit is reaped before its
    // child is registered, and no call but pselect is interrupted by it.
    PipeRun run(*this, m_processes, m_results);
    return run.run();
}

} // namespace tarvo::process
