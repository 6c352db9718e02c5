// Everything a child runs between fork (or vfork) and exec, in the order it runs.
//
// The contract of every function below runChild(), as for any code after fork:
// - Only async-signal-safe calls: no allocation, no exception, no stdio, no strerror.
//   Everything the child needs was prepared by the parent (ChildPlan); a failure is sent as
//   numbers and texts from stack buffers, and the parent composes the message. The one
//   exception is runBeforeRunner(), which runs the caller's code (see there).
// - Leave by execve or _exit only: exit would run the parent's exit handlers and flush its
//   stdio buffers a second time.
// After vfork the child also runs on the parent's memory until exec, so in addition:
// - Never return from vforkChild(): the parent's stack frame would be reused under it.
// - Write nothing but the stack: no globals, no heap, nothing the plan points to. errno is
//   the one exception a failed call cannot avoid; startChild() restores it in the parent.
// All signals are blocked on entry, so no handler of the parent can run here before the
// dispositions are the caller's again.
#include "process/LaunchChild.h"

#include "error/SystemError.h"
#include "process/ChildFailureReport.h"
#include "syscall/Syscall.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvo::process {

namespace {

// --- The report's records, written from stack buffers -----------------------------------

void writeAll(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = retryOnEintr([&] { return ::write(fd, data, size); });
        if (written <= 0)
            return; // the parent then sees a partial report
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void writeRecord(int fd, const char* tag, const char* text) noexcept {
    writeAll(fd, tag, reportFormat::tagLength);
    writeAll(fd, text, std::strlen(text) + 1);
}

// "EC: " and the number in decimal, without snprintf, which is not async-signal-safe.
void writeCodeRecord(int fd, int code) noexcept {
    char digits[16];
    char* start = digits + sizeof digits;
    *--start = '\0';
    long long value = code;
    const bool negative = value < 0;
    if (negative)
        value = -value;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
        *--start = '-';
    writeRecord(fd, reportFormat::codeTag, start);
}

[[noreturn]] void leave(ChildFailureStatus status) noexcept {
    ::_exit(status);
}

} // namespace

void writeException(int fd, const char* excClassName, const char* msg) noexcept {
    assert(excClassName && msg);
    if (fd < 0)
        return;
    writeRecord(fd, reportFormat::typeTag, excClassName);
    writeRecord(fd, reportFormat::messageTag, msg);
}

void writeExceptionAndExit(int fd, const char* excClassName, const char* msg, int code) noexcept {
    writeException(fd, excClassName, msg);
    if (fd >= 0)
        writeCodeRecord(fd, code);
    leave(CHILD_SYSTEM_ERROR);
}

void writeSystemErrorAndExit(int fd, const char* operation, int code) noexcept {
    if (fd >= 0) {
        writeRecord(fd, reportFormat::typeTag, reportFormat::systemErrorClass);
        writeRecord(fd, reportFormat::operationTag, operation);
        writeCodeRecord(fd, code);
    }
    leave(CHILD_SYSTEM_ERROR);
}

namespace {

// --- Closing what the child inherited ----------------------------------------------------

constexpr unsigned firstInherited = 3;
constexpr unsigned highestDescriptor = ~0U;

// Closes [first, last], an empty range being nothing to do. False where the kernel has no
// close_range.
bool closeRange(unsigned first, unsigned last) noexcept {
    return first > last || ::close_range(first, last, 0) == 0;
}

// Up to the highest possible number rather than the soft limit: a descriptor opened before
// the limit was lowered lies above it.
bool closeRangesAround(int keep) noexcept {
    if (keep < static_cast<int>(firstInherited))
        return closeRange(firstInherited, highestDescriptor);
    const unsigned kept = static_cast<unsigned>(keep);
    return closeRange(firstInherited, kept - 1) && closeRange(kept + 1, highestDescriptor);
}

// The head of a getdents64 record; the name follows the type byte.
struct DirectoryEntryHead {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
};
constexpr std::size_t nameOffset = offsetof(DirectoryEntryHead, type) + 1;

// The descriptor a /proc/self/fd entry names; -1 for "." and "..".
int descriptorNamed(const char* name) noexcept {
    if (*name < '0' || *name > '9')
        return -1;
    int fd = 0;
    for (; *name >= '0' && *name <= '9'; ++name)
        fd = fd * 10 + (*name - '0');
    return fd;
}

void closeBelowSoftLimit(int keep) noexcept {
    rlimit limit;
    const unsigned end =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<unsigned>(limit.rlim_cur) : 1024;
    for (unsigned fd = firstInherited; fd < end; ++fd) {
        if (static_cast<int>(fd) != keep)
            closeDescriptor(static_cast<int>(fd));
    }
}

} // namespace

// One call per open descriptor, not per possible number.
void closeListedDescriptors(int keep) noexcept {
    const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing == -1) {
        closeBelowSoftLimit(keep);
        return;
    }
    alignas(DirectoryEntryHead) char buffer[2048];
    for (;;) {
        const long size =
            retryOnEintr([&] { return ::syscall(SYS_getdents64, listing, buffer, sizeof buffer); });
        if (size <= 0)
            break;
        for (long at = 0; at < size;) {
            DirectoryEntryHead head;
            std::memcpy(&head, buffer + at, sizeof head);
            const int fd = descriptorNamed(buffer + at + nameOffset);
            if (fd >= static_cast<int>(firstInherited) && fd != keep && fd != listing)
                closeDescriptor(fd);
            at += head.length;
        }
    }
    closeDescriptor(listing);
}

namespace {

// --- The steps, in the order runChild() takes them --------------------------------------

const char* const dup2Failure[] = {"stdin dup2", "stdout dup2", "stderr dup2"};

// Every failure of the child's own calls leaves here, with the errno of the failed call.
[[noreturn]] void fail(int report, const char* operation) noexcept {
    writeSystemErrorAndExit(report, operation, errno);
}

// The report must survive the placing of the streams: a caller with 0, 1 or 2 closed may
// have had the control pipe land there. Returns where the report goes from now on.
int moveReportAboveStandard(int report) noexcept {
    if (report > 2)
        return report;
    const int moved = retryOnEintr([&] { return ::fcntl(report, F_DUPFD_CLOEXEC, 3); });
    // Nothing is placed yet, so the report still reaches the parent where it is.
    if (moved == -1)
        fail(report, "control pipe dup");
    return moved;
}

// Handlers become SIG_DFL (exec does that anyway, and no handler of the parent may run in a
// child that shares its memory); what the caller ignored is ignored. A failure is not
// reported: the child keeps what it inherited.
void applyDispositions(const ChildSignals& signals) noexcept {
    forEachSignal([&signals](int signo) {
        struct sigaction action;
        if (sigaction(signo, nullptr, &action) != 0)
            return;
        const bool ignore = sigismember(&signals.ignored, signo) == 1;
        if (ignore ? isIgnored(action) : isDefault(action))
            return;
        struct sigaction wanted = {};
        wanted.sa_handler = ignore ? SIG_IGN : SIG_DFL;
        sigaction(signo, &wanted, nullptr);
    });
}

// dup2 clears close-on-exec on the copy; a source already in place has it cleared. Nothing
// is closed afterwards: every other descriptor of the launch is close-on-exec, and a placed
// stream must stay.
void placeStreams(const ChildPlan& plan, int report) noexcept {
    // A source on 0, 1 or 2 that belongs on another number would be overwritten by an
    // earlier dup2: it moves above 2 first (close-on-exec, so the copy ends at exec).
    int sources[3];
    for (int target = 0; target < 3; ++target) {
        int source = plan.streams[target];
        if (source >= 0 && source <= 2 && source != target) {
            source = retryOnEintr([&] { return ::fcntl(source, F_DUPFD_CLOEXEC, 3); });
            if (source == -1)
                fail(report, dup2Failure[target]);
        }
        sources[target] = source;
    }
    for (int target = 0; target < 3; ++target) {
        const int source = sources[target];
        if (source < 0)
            continue;
        const int placed = source == target
                               ? retryOnEintr([&] { return ::fcntl(target, F_SETFD, 0); })
                               : retryOnEintr([&] { return ::dup2(source, target); });
        if (placed == -1)
            fail(report, dup2Failure[target]);
    }
    if (plan.stderrLikeStdout && retryOnEintr([] { return ::dup2(1, 2); }) == -1)
        fail(report, "stderr dup2");
}

// Everything from 3 upwards but the report, which close-on-exec shuts at exec. Where
// close_range is missing, closeListedDescriptors() does it. errno is left as it was.
void closeTheRest(const ChildPlan& plan, int report) noexcept {
    if (!plan.closeDescriptors)
        return;
    const int savedErrno = errno;
    if (!closeRangesAround(report))
        closeListedDescriptors(report);
    errno = savedErrno;
}

void changeDirectoryAndSession(const ChildPlan& plan, int report) noexcept {
    if (plan.cwd && retryOnEintr([&] { return ::chdir(plan.cwd); }) == -1)
        fail(report, "cwd chdir");
    if (plan.newSession && ::setsid() == -1)
        fail(report, "setsid");
}

// Last of the signal state, so that no signal of the caller's is let through before.
void applyMask(const ChildSignals& signals) noexcept {
    sigprocmask(SIG_SETMASK, &signals.mask, nullptr);
}

[[noreturn]] void writeExceptionAndLeave(int report, const char* type, const char* message,
                                         ChildFailureStatus status) noexcept {
    writeException(report, type, message);
    leave(status);
}

// The before-runner ran in a real fork, where anything may be called: its failure is
// reported with its own text, written while the exception still lives.
[[noreturn]] void reportBeforeRunnerFailure(int report) noexcept {
    try {
        throw;
    } catch (const SystemError& e) {
        writeExceptionAndExit(report, reportFormat::systemErrorClass, e.what(), e.code());
    } catch (const std::runtime_error& e) {
        writeExceptionAndLeave(report, reportFormat::runtimeErrorClass, e.what(), CHILD_EXCEPTION);
    } catch (const std::exception& e) {
        writeExceptionAndLeave(report, reportFormat::exceptionClass, e.what(), CHILD_EXCEPTION);
    } catch (...) {
        writeExceptionAndLeave(report, reportFormat::runtimeErrorClass, "unknown error",
                               CHILD_UNKNOWN_FAILURE);
    }
}

// Here the contract above is broken on the caller's request: its code may allocate, lock
// and throw in a child of a possibly threaded parent, where a lock held by another thread
// at the fork is never released. That is why a before-runner gets a real fork, and why its
// exception is caught here and reported rather than let out of the child.
void runBeforeRunner(const ChildPlan& plan, int report) noexcept {
    if (!plan.beforeRunner)
        return;
    try {
        (*plan.beforeRunner)();
    } catch (...) {
        reportBeforeRunnerFailure(report);
    }
}

// Errors after which execvp goes on with the next directory of PATH.
bool tryNextProgram(int error) noexcept {
    return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV ||
           error == ETIMEDOUT || error == EACCES;
}

// The search of execvp, over the programs the parent listed: EACCES is remembered and
// reported only if no other program could be started.
[[noreturn]] void execLikeExecvp(const ChildPlan& plan, int report) noexcept {
    char* const* argv = const_cast<char* const*>(plan.argv);
    // A before-runner may have changed the environment, so it is read only now.
    char* const* envp = plan.envp ? const_cast<char* const*>(plan.envp) : environ;
    bool denied = false;
    for (std::size_t i = 0; plan.programs[i]; ++i) {
        retryOnEintr([&] { return ::execve(plan.programs[i], argv, envp); });
        if (errno == ENOEXEC && plan.shellArgvs) {
            char* const* shellArgv = const_cast<char* const*>(plan.shellArgvs[i]);
            retryOnEintr([&] { return ::execve(shellArgv[0], shellArgv, envp); });
        }
        if (!tryNextProgram(errno))
            fail(report, plan.execCall);
        denied = denied || errno == EACCES;
    }
    if (denied)
        errno = EACCES;
    fail(report, plan.execCall);
}

[[noreturn]] void runChild(const ChildPlan& plan) noexcept {
    const int report = moveReportAboveStandard(plan.report);
    applyDispositions(*plan.signals);
    placeStreams(plan, report);
    closeTheRest(plan, report);
    changeDirectoryAndSession(plan, report);
    applyMask(*plan.signals);
    runBeforeRunner(plan, report);
    execLikeExecvp(plan, report);
}

// Not inlined: the child runs on this frame until exec, and must not share startChild()'s,
// whose locals the parent still needs when vfork returns in it.
__attribute__((noinline)) pid_t vforkChild(const ChildPlan& plan) {
    const pid_t pid = ::vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0)
        runChild(plan); // NOLINT(clang-analyzer-unix.Vfork)
    return pid;
}

pid_t forkChild(const ChildPlan& plan) {
    const pid_t pid = ::fork();
    if (pid == 0)
        runChild(plan);
    return pid;
}

} // namespace

pid_t startChild(const ChildPlan& plan) {
    const int callerErrno = errno;
    // With every signal blocked, no handler of the parent runs in a child that shares its
    // memory; the child sets the caller's mask again just before exec.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = plan.beforeRunner ? forkChild(plan) : vforkChild(plan);
    const int forkErrno = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid == -1)
        throw SystemError("fork", forkErrno);
    // A vfork child shares errno with the parent: its failed calls (execve along PATH) must
    // not show after a launch that succeeded.
    errno = callerErrno;
    return pid;
}

} // namespace tarvo::process
