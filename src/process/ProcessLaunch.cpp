/*
 * Launches one child process for a pipe and keeps the parent's descriptors for it. The constructor
 * checks the three stream settings, opens /dev/null or pipes as asked, builds every array the
 * child will read (the PATH candidates, the /bin/sh argument vectors, the signal state) into a
 * ChildPlan and calls startChild. It then closes its copies of the child's descriptors and the
 * control pipe's write end. awaitStart waits for the control pipe, readException reads the child's
 * failure report to end of file and raises it, and wait reaps the child; close and the destructor
 * give up the five owned descriptors.
 */
#include "process/ProcessLaunch.h"

#include "error/SystemError.h"
#include "process/ChildFailureReport.h"
#include "process/LaunchChild.h"
#include "syscall/Syscall.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo::process {

namespace {

enum class Stream { input, output, error };

const char* streamName(Stream stream) {
    switch (stream) {
    case Stream::input:
        return "stdin";
    case Stream::output:
        return "stdout";
    case Stream::error:
        return "stderr";
    }
    // Not reached for the three enumerators; it keeps every path returning a value.
    return "";
}

// A non-negative setting is the caller's own descriptor; of the negative markers, STDOUT_FD is
// accepted only for stderr, so stdin set to STDOUT_FD raises "invalid FD for stdin".
void checkSetting(Stream stream, int setting) {
    const bool valid = setting >= 0 || setting == INHERIT_FD || setting == NULL_FD ||
                       setting == PIPE_FD || (stream == Stream::error && setting == STDOUT_FD);
    if (!valid)
        throw std::invalid_argument(std::string("invalid FD for ") + streamName(stream));
}

// Fills the child-side holder for one stream and, for a pipe, the parent's end.
void prepareStream(Stream stream, int setting, FdOwner& childSide, FdOwner& parentSide) {
    const std::string name = streamName(stream);
    if (setting >= 0) {
        childSide.attach(setting); // the caller's descriptor: never closed here
    } else if (setting == NULL_FD) {
        // O_CLOEXEC keeps this descriptor from surviving exec as such; the child receives it
        // through plan.streams.
        const int flags = (stream == Stream::input ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
        const int fd = retryOnEintr([&] { return ::open("/dev/null", flags); });
        if (fd < 0)
            throw SystemError(name + " /dev/null open");
        childSide.own(fd);
    } else if (setting == PIPE_FD) {
        const std::string operation = name + " pipe";
        // The order of the two holders differs by direction: for stdin the child gets the end
        // passed first, for stdout and stderr the parent does.
        if (stream == Stream::input)
            openPipe(childSide, parentSide, operation.c_str());
        else
            openPipe(parentSide, childSide, operation.c_str());
    }
}

// The files execvp would try for a bare name, in the order of PATH; an empty entry means
// the working directory. A name with a slash is tried as it is.
std::vector<std::string> programsToTry(const char* executable, bool searchPath) {
    // Example: "ls" with PATH "/usr/bin::/bin" gives "/usr/bin/ls", then "ls" for the empty entry,
    // then "/bin/ls"; "a/b", or any name without a search, gives just itself.
    if (!searchPath || std::strchr(executable, '/'))
        return {executable};
    const char* path = std::getenv("PATH");
    // Without PATH, these two directories are searched.
    const std::string directories = path ? path : "/bin:/usr/bin";
    std::vector<std::string> programs;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = directories.find(':', start);
        const std::string directory = directories.substr(start, end - start);
        programs.push_back(directory.empty() ? executable : directory + "/" + executable);
        if (end == std::string::npos)
            return programs;
        start = end + 1;
    }
}

} // namespace

ProcessLaunch::ProcessLaunch(const char* const* argv, const char* executable, const char* cwd,
                             const char* const* envp, bool closeDescriptors, bool searchPath,
                             bool newSession, const BeforeRunner& beforeRunner, int stdinSetting,
                             int stdoutSetting, int stderrSetting, const ChildSignals* signals) {
    assert(argv && executable);
    checkSetting(Stream::input, stdinSetting);
    checkSetting(Stream::output, stdoutSetting);
    checkSetting(Stream::error, stderrSetting);

    // Descriptors meant for the child; owned ones are closed in the parent after the start.
    FdOwner childSide[3];
    prepareStream(Stream::input, stdinSetting, childSide[0], m_stdin);
    prepareStream(Stream::output, stdoutSetting, childSide[1], m_stdout);
    prepareStream(Stream::error, stderrSetting, childSide[2], m_stderr);
    m_control.open("pipe");

    // Everything the child needs is made here: between fork and exec it may not allocate.
    const std::vector<std::string> programs = programsToTry(executable, searchPath && !envp);
    std::vector<const char*> programList;
    programList.reserve(programs.size() + 1);
    for (const std::string& program : programs)
        programList.push_back(program.c_str());
    programList.push_back(nullptr);
    // One argument vector per program, as the child may write nothing but its stack.
    std::vector<std::vector<const char*>> shellArgvs;
    std::vector<const char* const*> shellArgvList;
    if (searchPath && !envp) {
        for (const std::string& program : programs) {
            std::vector<const char*> shellArgv = {"/bin/sh", program.c_str()};
            // The program's path takes argv[0]'s place after /bin/sh: argv {"x", "-a"} with
            // "/bin/x" gives {"/bin/sh", "/bin/x", "-a", null}; a null argv[0] adds no arguments.
            for (const char* const* arg = argv + (argv[0] ? 1 : 0); *arg; ++arg)
                shellArgv.push_back(*arg);
            shellArgv.push_back(nullptr);
            shellArgvs.push_back(std::move(shellArgv));
        }
        // Every vector here and programs must stay alive until startChild returns, as the plan
        // holds only pointers into them.
        for (const std::vector<const char*>& shellArgv : shellArgvs)
            shellArgvList.push_back(shellArgv.data());
    }
    // A copy on this frame, so the plan points at a value that lasts through startChild whichever
    // way it was obtained.
    const ChildSignals callerSignals = signals ? *signals : ChildSignals::current();

    ChildPlan plan = {};
    plan.argv = argv;
    plan.programs = programList.data();
    plan.execCall = envp ? "execve" : searchPath ? "execvp" : "execv";
    plan.shellArgvs = shellArgvList.empty() ? nullptr : shellArgvList.data();
    plan.envp = envp;
    plan.cwd = cwd;
    for (int target = 0; target < 3; ++target)
        plan.streams[target] = childSide[target].fd();
    // With stdout inherited no copy is made; prepareStream fills nothing for STDOUT_FD, so stream
    // 2 is then left as childSide[2] holds it.
    plan.stderrLikeStdout = stderrSetting == STDOUT_FD && stdoutSetting != INHERIT_FD;
    plan.closeDescriptors = closeDescriptors;
    plan.newSession = newSession;
    // An empty BeforeRunner becomes null, which lets startChild use vfork rather than fork.
    plan.beforeRunner = beforeRunner ? &beforeRunner : nullptr;
    plan.signals = &callerSignals;
    plan.report = m_control.fd(PipeOwner::WRITE_END);

    m_pid = startChild(plan);
    // Quietly: the child exists now, and an exception here would leave it to nobody.
    m_control[PipeOwner::WRITE_END].closeQuietly();
    // Only the parent's copies go; attached caller descriptors stay open, and a pipe's parent end
    // stays in m_stdin, m_stdout or m_stderr.
    for (FdOwner& holder : childSide)
        holder.closeQuietly();
}

// The order close and the destructor follow: the control pipe's ends first, then stderr, stdout
// and stdin.
std::array<FdOwner*, 5> ProcessLaunch::owners() noexcept {
    return {&m_control[PipeOwner::READ_END], &m_control[PipeOwner::WRITE_END], &m_stderr, &m_stdout,
            &m_stdin};
}

ProcessLaunch::~ProcessLaunch() noexcept {
    for (FdOwner* owner : owners())
        owner->closeQuietly();
}

void ProcessLaunch::close() {
    // Every descriptor is given up, also after a failure; the first failure is raised.
    int firstError = 0;
    for (FdOwner* owner : owners()) {
        try {
            owner->close();
        } catch (const SystemError& e) {
            if (firstError == 0)
                firstError = e.code();
        }
    }
    if (firstError != 0)
        throw SystemError("close", firstError);
}

// Reads to end of file, so it blocks until every write end of the control pipe is closed; after a
// read error the read end is left to close or the destructor.
void ProcessLaunch::readException() {
    const int fd = m_control.fd(PipeOwner::READ_END);
    ChildFailureReport report;
    char chunk[1024];
    for (;;) {
        const ssize_t n = retryOnEintr([&] { return ::read(fd, chunk, sizeof chunk); });
        if (n == -1)
            throw SystemError("control pipe read");
        if (n == 0)
            break;
        report.append(chunk, static_cast<std::size_t>(n));
    }
    m_control[PipeOwner::READ_END].closeQuietly();
    report.raise();
}

int ProcessLaunch::wait() {
    int status = 0;
    // A return of 0 counts as failure too, alongside -1.
    if (retryOnEintr([&] { return ::waitpid(m_pid, &status, 0); }) <= 0)
        throw SystemError("unable to wait for child process exit");
    return status;
}

// argv and its strings are needed only during the constructor, which starts the child before
// returning.
std::unique_ptr<ProcessLaunch> launchProcess(const Parameters<PipeProcessFlags>& process,
                                             int stdinSetting, int stdoutSetting,
                                             const ChildSignals* signals) {
    std::vector<const char*> argv;
    argv.reserve(process.m_args.size() + 1);
    for (const std::string& arg : process.m_args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    // Without a separate executable the first argument names the program, so m_args must not be
    // empty then.
    const std::string& executable =
        process.m_executable.empty() ? process.m_args.front() : process.m_executable;
    // "./x" and "/bin/x" are not searched; "bin/ls" is searched here, but programsToTry tries a
    // name with a slash as it is.
    const bool searchPath = executable[0] != '.' && executable[0] != '/';
    // An unset stderr is inherited.
    const int stderrSetting = process.m_stderr.fd == UNSET_FD ? INHERIT_FD : process.m_stderr.fd;
    return std::make_unique<ProcessLaunch>(
        argv.data(), executable.c_str(),
        process.m_workingDirectory.empty() ? nullptr : process.m_workingDirectory.c_str(),
        process.m_environment, process.m_closeDescriptors, searchPath, false,
        process.m_beforeRunner, stdinSetting, stdoutSetting, stderrSetting, signals);
}

void awaitStart(const ProcessLaunch& launch, const Deadline& deadline) {
    // The descriptor is read through the const launch; the loop changes nothing in it.
    pollfd control = {launch.m_control.fd(PipeOwner::READ_END), POLLIN, 0};
    // Until the control pipe is readable; left() raises once the limit has passed.
    for (;;) {
        const int ready = retryOnEintr([&] {
            // Recomputed on each retry after EINTR, so an interruption does not lengthen the wait.
            const timespec limit = toTimespec(deadline.left());
            return ::ppoll(&control, 1, &limit, nullptr);
        });
        // Readable also covers end of file or a hang-up on the pipe; readException tells a report
        // from a clean start.
        if (ready > 0)
            return;
        // A timeout (ready 0) loops back, and the next left() raises.
        if (ready == -1)
            throw SystemError("poll");
    }
}

} // namespace tarvo::process
