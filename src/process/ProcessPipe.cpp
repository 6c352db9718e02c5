#include "process/ProcessPipe.h"

#include "error/SystemError.h"
#include "process/ChildSignals.h"
#include "process/DescriptorSet.h"
#include "process/InputFeeder.h"
#include "process/ProcessLaunch.h"
#include "process/Syscall.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/select.h>

namespace tarvo::process {

namespace {

using Clock = std::chrono::steady_clock;

// While a pipe runs, SIGPIPE is ignored: a child that stops reading ends the feeding with
// EPIPE instead of ending the program. The children's programs start with the caller's
// disposition all the same (ChildSignals).
class SigpipeIgnored {
public:
    SigpipeIgnored() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        if (retryOnEintr([&] { return ::sigaction(SIGPIPE, &ignore, &m_saved); }) == -1)
            throw SystemError("ignore SIGPIPE");
    }
    ~SigpipeIgnored() noexcept(false) {
        if (retryOnEintr([&] { return ::sigaction(SIGPIPE, &m_saved, nullptr); }) == -1 &&
            !m_unwinding.unwinding())
            throw SystemError("restore SIGPIPE action");
    }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

private:
    struct sigaction m_saved;
    UnwindingDetector m_unwinding;
};

// The launches of one run. closeAll() is the normal end, where a failing close is raised;
// the destructor closes what is left quietly, last process first.
class LaunchSlots {
public:
    explicit LaunchSlots(std::size_t count)
        : m_slots(count) {}
    ~LaunchSlots() {
        while (!m_slots.empty())
            m_slots.pop_back();
    }
    LaunchSlots(const LaunchSlots&) = delete;
    LaunchSlots& operator=(const LaunchSlots&) = delete;

    std::unique_ptr<ProcessLaunch>& operator[](std::size_t i) { return m_slots[i]; }
    ProcessLaunch& back() { return *m_slots.back(); }

    void closeAll() {
        for (auto slot = m_slots.rbegin(); slot != m_slots.rend(); ++slot)
            (*slot)->close();
    }

private:
    std::vector<std::unique_ptr<ProcessLaunch>> m_slots;
};

int inheritIfUnset(int fdSpec) {
    return fdSpec == UNSET_FD ? INHERIT_FD : fdSpec;
}

// The run's deadline; none for a limit of 0 or one so far away that the clock cannot say.
class Deadline {
public:
    Deadline(Clock::time_point started, std::chrono::milliseconds limit)
        : m_limit(limit) {
        if (limit.count() > 0 && limit < std::chrono::duration_cast<std::chrono::milliseconds>(
                                             Clock::time_point::max() - started))
            m_at = started + limit;
    }

    bool set() const { return m_at.has_value(); }

    // What is left of it, for a wait; raises TimeoutError once it has passed.
    Clock::duration left() const {
        const auto left = *m_at - Clock::now();
        if (left <= Clock::duration::zero())
            throw TimeoutError("the pipe did not end within " + std::to_string(m_limit.count()) +
                               " ms");
        return left;
    }

private:
    std::chrono::milliseconds m_limit;
    std::optional<Clock::time_point> m_at;
};

timespec toTimespec(Clock::duration duration) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    timespec limit = {};
    limit.tv_sec = static_cast<time_t>(nanoseconds.count() / 1000000000);
    limit.tv_nsec = static_cast<long>(nanoseconds.count() % 1000000000);
    return limit;
}

// A child has started its program, or failed, once its control pipe is readable. Without a
// before-runner that is so when the start returns; a before-runner may take its time.
void awaitStart(const ProcessLaunch& launch, const Deadline& deadline) {
    pollfd control = {launch.m_control.fd(PipeOwner::READ_END), POLLIN, 0};
    for (;;) {
        const timespec limit = toTimespec(deadline.left());
        const int ready = ::ppoll(&control, 1, &limit, nullptr);
        if (ready > 0)
            return;
        if (ready == -1 && errno != EINTR)
            throw SystemError("poll");
    }
}

// Starts every process in turn, each connected to the one before. A child is registered
// with the catcher as soon as it exists, before it has shown that its program started, so
// that one that failed is reaped with the rest.
void startChain(const std::vector<Parameters<PipeProcessFlags>>& processes, int stdinSpec,
                int stdoutSpec, const ChildSignals& callerSignals, const Deadline& deadline,
                ProcessSetCatcher& catcher, LaunchSlots& launches,
                std::vector<ProcessStatus>& results) {
    const std::size_t last = processes.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        const int input = i == 0 ? stdinSpec : launches[i - 1]->m_stdout.fd();
        const int output = i == last ? stdoutSpec : PIPE_FD;
        launches[i] = launchProcess(processes[i], input, output, &callerSignals);
        catcher.append(launches[i]->m_pid);
        // The child holds its own copy of the previous read end now.
        if (i > 0)
            launches[i - 1]->m_stdout.close();
        if (deadline.set())
            awaitStart(*launches[i], deadline);
        launches[i]->readException();
        results.push_back(ProcessStatus());
    }
}

// One run's loop: feeding the first process, reading the outputs and noticing the exits,
// a pass at a time, until every process has ended.
class PipeLoop {
public:
    PipeLoop(PipeFlags& flags, std::vector<Parameters<PipeProcessFlags>>& processes,
             ProcessSetCatcher& catcher, LaunchSlots& launches, std::vector<ProcessStatus>& results,
             const sigset_t& callerMask, const Deadline& deadline)
        : m_processes(processes)
        , m_catcher(catcher)
        , m_launches(launches)
        , m_results(results)
        , m_deadline(deadline)
        , m_controlFd(catcher.m_control.fd(PipeOwner::READ_END))
        , m_waitMask(callerMask)
        , m_feeder(flags.m_stdin, launches[0]->m_stdin, m_writeMaster) {
        // The catcher's handler may run only here, in pselect, whatever the caller blocks.
        sigdelset(&m_waitMask, SIGCHLD);
        m_readMaster.add(m_controlFd);
        if (flags.m_stdout.fd == PIPE_FD)
            m_channels.registerChannel(&launches.back().m_stdout, &flags.m_stdout.receiver,
                                       &m_readMaster);
        for (std::size_t i = 0; i < processes.size(); ++i) {
            if (processes[i].m_stderr.fd == PIPE_FD)
                m_channels.registerChannel(&launches[i]->m_stderr, &processes[i].m_stderr.receiver,
                                           &m_readMaster);
        }
    }

    bool allEnded() const { return m_ended == m_results.size(); }

    void pass() {
        const bool writing = m_feeder.prepare();
        DescriptorSet readReady = m_readMaster;
        DescriptorSet writeReady = m_writeMaster;
        const bool interrupted = !waitForEvents(readReady, writing ? &writeReady : nullptr);
        if (interrupted || readReady.contains(m_controlFd))
            noteExits();
        if (writing && writeReady.contains(m_feeder.fd()))
            m_feeder.write();
        m_channels.handleOutput(&readReady, &m_readMaster);
    }

    void drain() { m_channels.drain(); }

private:
    // False when the wait was cut short by a signal, most likely SIGCHLD; the sets then
    // say nothing.
    bool waitForEvents(DescriptorSet& readReady, DescriptorSet* writeReady) {
        std::optional<Clock::duration> wait;
        if (m_deadline.set())
            wait = m_deadline.left();
        if (const auto askAgain = m_feeder.askAgainIn())
            wait = wait ? std::min<Clock::duration>(*wait, *askAgain) : *askAgain;
        const timespec limit = wait ? toTimespec(*wait) : timespec{};
        const int ready = ::pselect(DescriptorSet::capacity, readReady.native(),
                                    writeReady ? writeReady->native() : nullptr, nullptr,
                                    wait ? &limit : nullptr, &m_waitMask);
        if (ready != -1)
            return true;
        if (errno != EINTR)
            throw SystemError("select");
        readReady.clear();
        if (writeReady)
            writeReady->clear();
        return false;
    }

    void noteExits() {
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
                m_feeder.stop(); // nobody reads the rest
        }
    }

    std::vector<Parameters<PipeProcessFlags>>& m_processes;
    ProcessSetCatcher& m_catcher;
    LaunchSlots& m_launches;
    std::vector<ProcessStatus>& m_results;
    const Deadline& m_deadline;
    const int m_controlFd;
    sigset_t m_waitMask;
    DescriptorSet m_readMaster;
    DescriptorSet m_writeMaster;
    InputFeeder m_feeder;
    OutputChannelsHandler m_channels;
    std::size_t m_ended = 0;
};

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
    const Deadline deadline(Clock::now(), m_timeout);
    takePipeDefaults();

    // Each program starts with the caller's signal state as it is now.
    const ChildSignals callerSignals = ChildSignals::current();
    // SIGCHLD stays blocked for the whole run and comes through only while the loop waits:
    // no exit is reaped before its child is registered, and no call but pselect is
    // interrupted by it.
    SignalBlockGuard sigchldBlocked;
    sigchldBlocked.block(SIGCHLD);
    const SigpipeIgnored sigpipeIgnored;
    ProcessSetCatcher catcher;
    catcher.install();
    LaunchSlots launches(m_processes.size());
    try {
        startChain(m_processes, inheritIfUnset(m_stdin.fd), inheritIfUnset(m_stdout.fd),
                   callerSignals, deadline, catcher, launches, m_results);
        PipeLoop loop(*this, m_processes, catcher, launches, m_results, callerSignals.mask,
                      deadline);
        while (!loop.allEnded())
            loop.pass();
        loop.drain();
        launches.closeAll();
    } catch (...) {
        // No child outlives a run that failed.
        catcher.terminateAll();
        throw;
    }
    return m_results.back().status;
}

} // namespace tarvo::process
