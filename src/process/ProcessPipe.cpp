#include "process/ProcessPipe.h"

#include "error/SystemError.h"
#include "process/DescriptorSet.h"
#include "process/ProcessLaunch.h"
#include "process/Syscall.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::process {

namespace {

constexpr std::size_t chunkSize = 1024;

void setNonBlocking(int fd) {
    if (retryOnEintr([&] { return ::fcntl(fd, F_SETFL, O_NONBLOCK); }) == -1)
        throw SystemError("fcntl");
}

// Remembers the parent's read ends of the children's outputs and who wants their data;
// reads one chunk per readable channel per pass, and closes a channel at end of file.
class OutputChannelsHandler {
public:
    struct Channel {
        FdOwner* out;
        const DataReceiver* recv; // null: the data is read and dropped
    };

    void registerChannel(FdOwner* out, const DataReceiver* recv, DescriptorSet* prfds) {
        assert(nullptr != out && nullptr != recv && nullptr != prfds);
        setNonBlocking(out->fd());
        prfds->add(out->fd());
        m_channels.push_back({out, recv->empty() ? nullptr : recv});
    }

    void handleOutput(const DescriptorSet* prfds, DescriptorSet* saved_prfds) {
        assert(nullptr != prfds && nullptr != saved_prfds);
        for (Channel& channel : m_channels) {
            if (channel.out->fd() != -1 && prfds->contains(channel.out->fd()))
                readChannel(channel, saved_prfds);
        }
    }

    // What a channel still holds once every process has ended.
    void drain() {
        for (Channel& channel : m_channels) {
            while (channel.out->fd() != -1 && readChannel(channel, nullptr)) {
            }
            channel.out->closeQuietly();
        }
    }

private:
    // True when a chunk was delivered; false at end of file or when nothing is waiting.
    static bool readChannel(Channel& channel, DescriptorSet* saved_prfds) {
        const int fd = channel.out->fd();
        std::vector<char> chunk(chunkSize);
        const ssize_t n = retryOnEintr([&] { return ::read(fd, chunk.data(), chunk.size()); });
        if (n == -1) {
            if (errno == EAGAIN)
                return false;
            throw SystemError("read");
        }
        if (n == 0) {
            if (saved_prfds)
                saved_prfds->remove(fd);
            channel.out->closeQuietly();
            return false;
        }
        chunk.resize(static_cast<std::size_t>(n));
        if (channel.recv)
            (*channel.recv)(chunk);
        return true;
    }

    std::vector<Channel> m_channels;
};

// Feeds the first process's standard input from the pipe's provider, one chunk at a time,
// with writes that never block.
class InputFeeder {
public:
    // Without a provider the input is closed at once: the process sees end of input.
    InputFeeder(const InputChannel& channel, FdOwner& input, DescriptorSet& writeMaster)
        : m_provider(channel.provider)
        , m_input(input)
        , m_fd(input.fd())
        , m_writeMaster(writeMaster) {
        if (channel.fd != PIPE_FD)
            return;
        if (!m_provider) {
            m_input.close();
            return;
        }
        m_writeMaster.add(m_fd);
        setNonBlocking(m_fd);
        m_feeding = m_more = true;
    }

    int fd() const { return m_fd; }

    // Before each select: asks for the next chunk once the last one is written, and ends
    // the feeding after the last one. True when bytes wait to be written.
    bool prepare() {
        if (!m_feeding)
            return false;
        if (m_more && m_written == m_buffer.size()) {
            m_buffer.clear();
            m_more = m_provider(m_buffer);
            m_written = 0;
        }
        if (m_written < m_buffer.size()) {
            m_writeMaster.add(m_fd);
            return true;
        }
        // An empty chunk with more to come: the provider is asked again in the next pass.
        m_writeMaster.remove(m_fd);
        if (!m_more)
            stop();
        return false;
    }

    // The descriptor was writable; the process may have ended since.
    void write() {
        if (!m_feeding)
            return;
        try {
            const std::size_t n =
                nonblock_write(m_fd, m_buffer.data() + m_written, m_buffer.size() - m_written);
            m_written += n;
            if (n == 0) {
                m_writeMaster.remove(m_fd);
                m_input.close();
                m_feeding = false;
            }
        } catch (const SystemError& e) {
            // The process closed its input: like its exit, this ends the feeding, and its
            // exit status tells the rest.
            if (e.code() != EPIPE)
                throw;
            stop();
        }
    }

    void stop() {
        if (!m_feeding)
            return;
        m_writeMaster.remove(m_fd);
        m_input.closeQuietly();
        m_feeding = false;
    }

private:
    const DataProvider& m_provider;
    FdOwner& m_input;
    const int m_fd;
    DescriptorSet& m_writeMaster;
    std::vector<char> m_buffer;
    std::size_t m_written = 0;
    bool m_feeding = false;
    bool m_more = false;
};

// The parent of a pipe must survive a child that stops reading: while the loop writes,
// SIGPIPE is ignored and EPIPE ends the feeding. The children were started before this, with
// the caller's own disposition.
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

// The launches of one run; destroyed last process first.
class LaunchSlots {
public:
    explicit LaunchSlots(std::size_t count)
        : m_slots(count) {}
    ~LaunchSlots() noexcept(false) {
        while (!m_slots.empty())
            m_slots.pop_back();
    }
    LaunchSlots(const LaunchSlots&) = delete;
    LaunchSlots& operator=(const LaunchSlots&) = delete;

    std::unique_ptr<ProcessLaunch>& operator[](std::size_t i) { return m_slots[i]; }
    ProcessLaunch& back() { return *m_slots.back(); }

private:
    std::vector<std::unique_ptr<ProcessLaunch>> m_slots;
};

bool hasTerminated(const ProcessStatus& result) {
    return result.received != 0 && (WIFEXITED(result.status) || WIFSIGNALED(result.status));
}

int inheritIfUnset(int fdSpec) {
    return fdSpec == UNSET_FD ? INHERIT_FD : fdSpec;
}

// Starts every process under a blocked SIGCHLD, so that none can be reaped before it is
// registered; the exits of early ones are delivered when the mask is restored.
void launchChain(const std::vector<Parameters<PipeProcessFlags>>& processes, int stdinSpec,
                 int stdoutSpec, ProcessSetCatcher& catcher, LaunchSlots& launches,
                 std::vector<ProcessStatus>& results) {
    SignalBlockGuard guard;
    guard.block(SIGCHLD);
    catcher.install();
    const std::size_t last = processes.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        const int input = i == 0 ? stdinSpec : launches[i - 1]->m_stdout.fd();
        const int output = i == last ? stdoutSpec : PIPE_FD;
        launches[i] = launchProcess(processes[i], input, output);
        // The child holds its own copy of the previous read end now.
        if (i > 0)
            launches[i - 1]->m_stdout.close();
        launches[i]->readException();
        catcher.append(launches[i]->m_pid);
        results.push_back(ProcessStatus());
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

int Pipe::launch() {
    if (!m_results.empty())
        throw std::logic_error("the pipe has been launched already");
    if (m_processes.empty())
        throw std::logic_error("No processes to launch were assigned so far");

    // What a process left unset, it takes from the pipe.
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

    const std::size_t count = m_processes.size();
    ProcessSetCatcher catcher;
    LaunchSlots launches(count);
    launchChain(m_processes, inheritIfUnset(m_stdin.fd), inheritIfUnset(m_stdout.fd), catcher,
                launches, m_results);
    const SigpipeIgnored sigpipeIgnored;

    DescriptorSet readMaster;
    DescriptorSet writeMaster;
    InputFeeder feeder(m_stdin, launches[0]->m_stdin, writeMaster);

    const int controlFd = catcher.m_control.fd(PipeOwner::READ_END);
    readMaster.add(controlFd);
    OutputChannelsHandler channels;
    if (m_stdout.fd == PIPE_FD)
        channels.registerChannel(&launches.back().m_stdout, &m_stdout.receiver, &readMaster);
    for (std::size_t i = 0; i < count; ++i) {
        if (m_processes[i].m_stderr.fd == PIPE_FD)
            channels.registerChannel(&launches[i]->m_stderr, &m_processes[i].m_stderr.receiver,
                                     &readMaster);
    }

    std::size_t finished = 0;
    while (finished < count) {
        const bool writing = feeder.prepare();
        DescriptorSet readReady;
        DescriptorSet writeReady;
        const int ready = retryOnEintr([&] {
            readReady = readMaster;
            writeReady = writeMaster;
            return ::select(DescriptorSet::capacity, readReady.native(),
                            writing ? writeReady.native() : nullptr, nullptr, nullptr);
        });
        if (ready == -1)
            throw SystemError("select");

        if (readReady.contains(controlFd))
            catcher.clear_control();
        for (std::size_t i = 0; i < count; ++i) {
            ProcessStatus& result = m_results[i];
            if (hasTerminated(result))
                continue;
            const pid_t pid = launches[i]->m_pid;
            if (catcher.hasStatus(pid))
                result = {1, catcher.status(pid)};
            if (!hasTerminated(result))
                continue;
            ++finished;
            if (m_processes[i].m_onExit)
                m_processes[i].m_onExit(i);
            if (i == 0)
                feeder.stop(); // nobody reads the rest
        }

        if (writing && writeReady.contains(feeder.fd()))
            feeder.write();
        channels.handleOutput(&readReady, &readMaster);
    }

    channels.drain();
    return m_results.back().status;
}

std::size_t nonblock_write(int fd, const void* buf, std::size_t count) {
    assert(count > 0);
    const int savedErrno = errno;
    std::size_t length = count;
    for (;;) {
        const ssize_t n = ::write(fd, buf, length);
        if (n != -1) {
            errno = savedErrno;
            return static_cast<std::size_t>(n);
        }
        if (errno == EINTR)
            continue;
        // A pipe takes a write below PIPE_BUF whole or not at all: offer less.
        if (errno == EAGAIN && (length /= 2) >= 1)
            continue;
        throw SystemError("write");
    }
}

} // namespace tarvo::process
