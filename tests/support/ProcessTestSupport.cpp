/*
 * Process-level helpers for the fault tests. outcomeOf turns whatever an action throws into a
 * record that can be compared. identityOf, identityOfPath and readProbeReport describe descriptors
 * by device, inode and access mode, so a probe's report can be matched against known files. RAII
 * guards restore a signal disposition or the descriptor limit, and CallersChild keeps a child
 * alive until it is released. runForkedWriting runs a body in a forked child that has only the
 * standard streams and a report pipe open and an alarm deadline; the parent reads the report until
 * it reaches EOF and then collects the child's status.
 */
#include "support/ProcessTestSupport.h"

#include "error/SystemError.h"
#include "syscall/Syscall.h"

#include <boost/core/demangle.hpp>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>

namespace testing_support {

Outcome outcomeOf(const std::function<void()>& action) {
    try {
        action();
        return {};
    } catch (const tarvo::SystemError& e) {
        // The record holds the demangled dynamic type, so a test can name the exact exception
        // class.
        return {boost::core::demangle(typeid(e).name()), e.what(), e.code()};
    } catch (const std::exception& e) {
        return {boost::core::demangle(typeid(e).name()), e.what(), 0};
    } catch (...) {
        return {"(not a std::exception)", "", 0};
    }
}

std::string systemErrorText(const std::string& operation, int code) {
    return operation + ": " + std::strerror(code);
}

Identity identityOf(int fd) {
    struct stat info;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || flags == -1)
        throw std::runtime_error("descriptor " + std::to_string(fd) + " is not open");
    const int mode = flags & O_ACCMODE;
    // The access mode maps to text: O_RDONLY gives "r", O_WRONLY gives "w", and O_RDWR gives "rw".
    return {info.st_dev, info.st_ino, mode == O_RDONLY ? "r" : mode == O_WRONLY ? "w" : "rw"};
}

Identity identityOfPath(const std::string& path, const std::string& access) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    return {info.st_dev, info.st_ino, access};
}

std::map<int, Identity> readProbeReport(const std::string& path) {
    std::map<int, Identity> descriptors;
    std::ifstream report(path);
    if (!report)
        throw std::runtime_error("no probe report at " + path);
    int fd;
    Identity identity;
    // Each entry is "fd device inode access", separated by whitespace; reading stops at the first
    // field that does not parse, and for a repeated fd the last entry wins.
    while (report >> fd >> identity.device >> identity.inode >> identity.access)
        descriptors[fd] = identity;
    return descriptors;
}

SignalDisposition::SignalDisposition(int signo, void (*handler)(int))
    : m_signo(signo) {
    // sa_flags stays 0, so no SA_RESTART is set; the previous action goes into m_saved for the
    // destructor to restore.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (sigaction(signo, &action, &m_saved) != 0)
        throw std::runtime_error("sigaction failed");
}

SignalDisposition::~SignalDisposition() {
    sigaction(m_signo, &m_saved, nullptr);
}

DescriptorLimit::DescriptorLimit(unsigned long soft) {
    if (getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
        throw std::runtime_error("getrlimit failed");
    struct rlimit limit = m_saved;
    // Only the soft limit changes and the hard limit stays; setrlimit fails, and this throws, when
    // soft exceeds the hard limit.
    limit.rlim_cur = soft;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("setrlimit failed");
}

DescriptorLimit::~DescriptorLimit() {
    setrlimit(RLIMIT_NOFILE, &m_saved);
}

unsigned long DescriptorLimit::hardLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("getrlimit failed");
    return limit.rlim_max;
}

int lowestFreeDescriptor() {
    // open returns the lowest free descriptor, and that number is free again once closed, so the
    // value is what the next open would get.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open /dev/null");
    close(fd);
    return fd;
}

void (*currentHandler(int signo))(int) {
    struct sigaction action {};
    sigaction(signo, nullptr, &action);
    return action.sa_handler;
}

void reapChildren() {
    // Waits for any child until waitpid fails, which happens once none are left; it blocks while
    // any child is still running.
    while (tarvo::retryOnEintr([] { return waitpid(-1, nullptr, 0); }) > 0) {
    }
}

bool hasChildren() {
    siginfo_t info;
    // WNOHANG returns at once and WNOWAIT leaves each child's state in place, so this reports true
    // while any child exists, running or ended, and false once waitid fails for lack of children.
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

CallersChild::CallersChild() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    m_pid = fork();
    // The child blocks on the pipe until every write end is closed, then exits with status 7;
    // since the pipe is O_CLOEXEC, a later exec in the parent does not keep it alive.
    if (m_pid == 0) {
        close(ends[1]);
        char byte;
        tarvo::retryOnEintr([&] { return read(ends[0], &byte, 1); });
        _exit(7);
    }
    close(ends[0]);
    m_release = ends[1];
}

CallersChild::~CallersChild() {
    // After endNow the child has already been made to end, so nothing is left to do here.
    if (m_release == -1)
        return;
    close(m_release);
    // The kill ends a child that is still blocked; waitpid then reaps it.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

void CallersChild::endNow() {
    close(m_release);
    m_release = -1;
    siginfo_t info;
    // WNOWAIT waits for the exit but leaves the child unreaped, so it still counts as a child for
    // hasChildren and reapChildren.
    tarvo::retryOnEintr(
        [&] { return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT); });
}

namespace {

constexpr int reportDescriptor = 200; // well above any descriptor a body counts on

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = tarvo::retryOnEintr(
            [&] { return ::write(fd, text.data() + done, text.size() - done); });
        // A write error or a write of 0 bytes ends the loop without any report.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

bool ChildOutcome::finished() const {
    // Only an exit with status 0 counts; the alarm's kill or any other exit status does not.
    return exitedWith(status, 0);
}

ChildOutcome runForkedWriting(const std::function<void(int reportFd)>& body,
                              unsigned deadlineSeconds, const ChildStreams& streams) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) == -1)
        throw std::runtime_error("pipe2 failed");
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == -1)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The report copy lands on the lowest free descriptor at or above 200, so the closing loop
        // below can close report[0] and report[1] without losing it.
        const int reportFd = ::fcntl(report[1], F_DUPFD_CLOEXEC, reportDescriptor);
        if (streams.out != -1)
            ::dup2(streams.out, 1);
        if (streams.err != -1)
            ::dup2(streams.err, 2);
        // Closes descriptors 3 to 1023 apart from the report copy, so the body starts with only
        // the standard streams and the report.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != reportFd)
                ::close(fd);
        }
        // SIGALRM's default action ends the child; make sure the test's own setup has not
        // taken it away.
        std::signal(SIGALRM, SIG_DFL);
        ::alarm(deadlineSeconds);
        // _exit(0) after the body skips atexit handlers and static destructors, so the copy of the
        // parent's state in the child is not torn down or flushed again.
        body(reportFd);
        ::_exit(0);
    }
    ::close(report[1]);
    ChildOutcome outcome;
    // Reads until EOF, which comes once the child has exited or closed its report copy; the
    // parent's own write end was closed just above, so it cannot hold the read open.
    outcome.report = readAll(report[0]);
    ::close(report[0]);
    // The status is kept unexamined; finished() and the tests interpret it.
    tarvo::retryOnEintr([&] { return ::waitpid(pid, &outcome.status, 0); });
    return outcome;
}

ChildOutcome runForked(const std::function<std::string()>& body, unsigned deadlineSeconds) {
    return runForkedWriting(
        [&body](int reportFd) {
            std::string text;
            try {
                // Exceptions are caught in the child and turned into report text, so a throwing
                // body still writes a report and reaches _exit(0).
                text = body();
            } catch (const std::exception& e) {
                text = std::string("unexpected exception: ") + e.what();
            } catch (...) {
                text = "unexpected exception";
            }
            writeAll(reportFd, text);
        },
        deadlineSeconds);
}

} // namespace testing_support
