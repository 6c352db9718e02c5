#include "process/ProcessLaunch.h"

#include "error/SystemError.h"
#include "process/ChildFailureReport.h"
#include "process/Syscall.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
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
    return "";
}

void checkSpecification(Stream stream, int fdSpec) {
    const bool valid = fdSpec >= 0 || fdSpec == INHERIT_FD || fdSpec == NULL_FD ||
                       fdSpec == PIPE_FD || (stream == Stream::error && fdSpec == STDOUT_FD);
    if (!valid)
        throw std::invalid_argument(std::string("invalid FD for ") + streamName(stream));
}

// Fills the child-side holder for one stream and, for a pipe, the parent's end.
void prepareStream(Stream stream, int fdSpec, FdOwner& childSide, FdOwner& parentSide) {
    const std::string name = streamName(stream);
    if (fdSpec >= 0) {
        childSide.attach(fdSpec); // the caller's descriptor: never closed here
    } else if (fdSpec == NULL_FD) {
        const int flags = (stream == Stream::input ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
        const int fd = retryOnEintr([&] { return ::open("/dev/null", flags); });
        if (fd < 0)
            throw SystemError(name + " /dev/null open");
        childSide.own(fd);
    } else if (fdSpec == PIPE_FD) {
        const std::string operation = name + " pipe";
        if (stream == Stream::input)
            openPipe(childSide, parentSide, operation.c_str());
        else
            openPipe(parentSide, childSide, operation.c_str());
    }
}

// Puts a prepared descriptor on its standard number in the child. dup2 clears
// close-on-exec on the copy; a descriptor already in place has the flag cleared here.
void placeStream(Stream stream, int fd, int target) {
    if (fd == target) {
        if (retryOnEintr([&] { return ::fcntl(fd, F_SETFD, 0); }) == -1)
            throw SystemError(std::string(streamName(stream)) + " dup2");
    } else if (retryOnEintr([&] { return ::dup2(fd, target); }) == -1) {
        throw SystemError(std::string(streamName(stream)) + " dup2");
    }
}

// A source on 0, 1 or 2 that belongs elsewhere would be overwritten by an earlier dup2:
// move it above 2 first (close-on-exec, so the copy ends at exec).
int outOfTheWay(Stream stream, int fd, int target) {
    if (fd < 0 || fd > 2 || fd == target)
        return fd;
    const int moved = retryOnEintr([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); });
    if (moved == -1)
        throw SystemError(std::string(streamName(stream)) + " dup2");
    return moved;
}

void closeInheritedDescriptors(int keep) {
    rlimit limit;
    const unsigned end = retryOnEintr([&] { return ::getrlimit(RLIMIT_NOFILE, &limit); }) == 0
                             ? static_cast<unsigned>(limit.rlim_cur)
                             : 20;
    if (end <= 3)
        return;
    const int savedErrno = errno;
    const unsigned kept = static_cast<unsigned>(keep);
    const bool ranged = kept < 3 || kept >= end
                            ? ::close_range(3, end - 1, 0) == 0
                            : ::close_range(3, kept - 1, 0) == 0 &&
                                  (kept + 1 >= end || ::close_range(kept + 1, end - 1, 0) == 0);
    if (!ranged) { // kernels before 5.9
        for (unsigned fd = 3; fd < end; ++fd)
            if (fd != kept)
                closeDescriptor(static_cast<int>(fd));
    }
    errno = savedErrno;
}

struct ChildSetup {
    const char* const* argv;
    const char* executable;
    const char* cwd;
    const char* const* envp;
    bool closeDescriptors;
    bool searchPath;
    bool newSession;
    const BeforeRunner& beforeRunner;
    int stdoutSpec;
    int stderrSpec;
};

} // namespace

// The child, between fork and exec. It runs in a copy of the single-threaded parent, so
// ordinary library code is safe here. It must end in exec or in _exit: returning would run
// the parent's code twice, and exit would run its exit handlers and flush its buffers again.
// Any failure is reported to the parent on the control pipe, which close-on-exec shuts at
// the moment the program starts.
[[noreturn]] static void runChild(ProcessLaunch& launch, FdOwner (&childSide)[3],
                                  const ChildSetup& setup) {
    const int report = launch.m_control.fd(PipeOwner::WRITE_END);
    try {
        launch.m_control[PipeOwner::READ_END].close();
        launch.m_stdin.close();
        launch.m_stdout.close();
        launch.m_stderr.close();

        int sources[3];
        for (int target = 0; target < 3; ++target)
            sources[target] =
                outOfTheWay(static_cast<Stream>(target), childSide[target].fd(), target);
        for (int target = 0; target < 2; ++target) {
            if (sources[target] >= 0)
                placeStream(static_cast<Stream>(target), sources[target], target);
        }
        if (setup.stderrSpec == STDOUT_FD) {
            if (setup.stdoutSpec != INHERIT_FD && retryOnEintr([] { return ::dup2(1, 2); }) == -1)
                throw SystemError("stderr dup2");
        } else if (sources[2] >= 0) {
            placeStream(Stream::error, sources[2], 2);
        }
        for (FdOwner& holder : childSide)
            holder.close();

        if (setup.cwd && retryOnEintr([&] { return ::chdir(setup.cwd); }) == -1)
            throw SystemError("cwd chdir");
        if (setup.closeDescriptors)
            closeInheritedDescriptors(report);
        if (setup.newSession && retryOnEintr([] { return ::setsid(); }) == -1)
            throw SystemError("setsid");
        if (setup.beforeRunner)
            setup.beforeRunner();

        char* const* argv = const_cast<char* const*>(setup.argv);
        if (setup.envp) {
            char* const* envp = const_cast<char* const*>(setup.envp);
            retryOnEintr([&] { return ::execve(setup.executable, argv, envp); });
            throw SystemError("execve");
        }
        if (setup.searchPath) {
            retryOnEintr([&] { return ::execvp(setup.executable, argv); });
            throw SystemError("execvp");
        }
        retryOnEintr([&] { return ::execv(setup.executable, argv); });
        throw SystemError("execv");
    } catch (const SystemError& e) {
        writeExceptionAndExit(report, "SystemError", e.what(), e.code());
    } catch (const std::runtime_error& e) {
        writeException(report, "std::runtime_error", e.what());
        ::_exit(CHILD_EXCEPTION);
    } catch (const std::exception& e) {
        writeException(report, "std::exception", e.what());
        ::_exit(CHILD_EXCEPTION);
    } catch (...) {
        writeException(report, "std::runtime_error", "unknown error");
        ::_exit(CHILD_UNKNOWN_FAILURE);
    }
}

ProcessLaunch::ProcessLaunch(const char* const* argv, const char* executable, const char* cwd,
                             const char* const* envp, bool closeDescriptors, bool searchPath,
                             bool newSession, const BeforeRunner& beforeRunner, int stdinFd,
                             int stdoutFd, int stderrFd) {
    assert(argv && executable);
    checkSpecification(Stream::input, stdinFd);
    checkSpecification(Stream::output, stdoutFd);
    checkSpecification(Stream::error, stderrFd);

    // Descriptors meant for the child; owned ones are closed in the parent after the fork.
    FdOwner childSide[3];
    prepareStream(Stream::input, stdinFd, childSide[0], m_stdin);
    prepareStream(Stream::output, stdoutFd, childSide[1], m_stdout);
    prepareStream(Stream::error, stderrFd, childSide[2], m_stderr);
    m_control.open("pipe");

    const pid_t pid = retryOnEintr([] { return ::fork(); });
    if (pid == -1)
        throw SystemError("fork");
    if (pid == 0) {
        runChild(*this, childSide,
                 {argv, executable, cwd, envp, closeDescriptors, searchPath, newSession,
                  beforeRunner, stdoutFd, stderrFd});
    }
    m_pid = pid;
    m_control[PipeOwner::WRITE_END].close();
    for (FdOwner& holder : childSide)
        holder.close();
}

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
    if (retryOnEintr([&] { return ::waitpid(m_pid, &status, 0); }) <= 0)
        throw SystemError("unable to wait for child process exit");
    return status;
}

std::unique_ptr<ProcessLaunch> launchProcess(const Parameters<PipeProcessFlags>& process,
                                             int stdinFd, int stdoutFd) {
    std::vector<const char*> argv;
    argv.reserve(process.m_args.size() + 1);
    for (const std::string& arg : process.m_args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    const std::string& executable =
        process.m_executable.empty() ? process.m_args.front() : process.m_executable;
    const bool searchPath = executable[0] != '.' && executable[0] != '/';
    const int stderrFd = process.m_stderr.fd == UNSET_FD ? INHERIT_FD : process.m_stderr.fd;
    return std::make_unique<ProcessLaunch>(
        argv.data(), executable.c_str(),
        process.m_workingDirectory.empty() ? nullptr : process.m_workingDirectory.c_str(),
        process.m_environment, process.m_closeDescriptors, searchPath, false,
        process.m_beforeRunner, stdinFd, stdoutFd, stderrFd);
}

} // namespace tarvo::process
