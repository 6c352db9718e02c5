#include "process/LaunchChild.h"

#include "error/SystemError.h"
#include "process/ChildFailureReport.h"
#include "process/CloseDescriptors.h"
#include "process/Syscall.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace tarvo::process {

namespace {

const char* const dup2Failure[] = {"stdin dup2", "stdout dup2", "stderr dup2"};

// Errors after which execvp goes on with the next directory of PATH.
bool tryNextProgram(int error) {
    return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV ||
           error == ETIMEDOUT || error == EACCES;
}

// The before-runner's failure, reported with its own text: it ran in a real fork, where
// anything may be called.
[[noreturn]] void reportBeforeRunnerFailure(int report) noexcept {
    try {
        throw;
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

// The child, from fork to exec. It must end in exec or in _exit: returning would run the
// parent's code twice, and exit would run its exit handlers and flush its buffers again.
// All signals are blocked on entry, so no handler of the parent can run here before the
// dispositions are the caller's again.
[[noreturn]] void runChild(const ChildPlan& plan) noexcept {
    plan.signals->applyDispositions();

    // The report must survive the placing of the streams: a caller with 0, 1 or 2 closed
    // may have had the control pipe land there.
    int report = plan.report;
    if (report <= 2) {
        report = retryOnEintr([&] { return ::fcntl(plan.report, F_DUPFD_CLOEXEC, 3); });
        // Nothing is placed yet, so the report still reaches the parent where it is.
        if (report == -1)
            writeSystemErrorAndExit(plan.report, "control pipe dup", errno);
    }
    const auto fail = [&report](const char* operation) {
        writeSystemErrorAndExit(report, operation, errno);
    };

    // A source on 0, 1 or 2 that belongs on another number would be overwritten by an
    // earlier dup2: it moves above 2 first (close-on-exec, so the copy ends at exec).
    int sources[3];
    for (int target = 0; target < 3; ++target) {
        int source = plan.streams[target];
        if (source >= 0 && source <= 2 && source != target) {
            source = retryOnEintr([&] { return ::fcntl(source, F_DUPFD_CLOEXEC, 3); });
            if (source == -1)
                fail(dup2Failure[target]);
        }
        sources[target] = source;
    }
    // dup2 clears close-on-exec on the copy; a source already in place has it cleared.
    // Nothing is closed afterwards: every other descriptor of the launch is close-on-exec,
    // and a placed stream must stay.
    for (int target = 0; target < 3; ++target) {
        const int source = sources[target];
        if (source < 0)
            continue;
        const int placed = source == target
                               ? retryOnEintr([&] { return ::fcntl(target, F_SETFD, 0); })
                               : retryOnEintr([&] { return ::dup2(source, target); });
        if (placed == -1)
            fail(dup2Failure[target]);
    }
    if (plan.stderrLikeStdout && retryOnEintr([] { return ::dup2(1, 2); }) == -1)
        fail("stderr dup2");

    if (plan.cwd && retryOnEintr([&] { return ::chdir(plan.cwd); }) == -1)
        fail("cwd chdir");
    if (plan.closeDescriptors)
        closeInheritedDescriptors(report);
    if (plan.newSession && ::setsid() == -1)
        fail("setsid");

    plan.signals->applyMask();
    if (plan.beforeRunner) {
        try {
            (*plan.beforeRunner)();
        } catch (...) {
            reportBeforeRunnerFailure(report);
        }
    }

    // The search of execvp, over the programs the parent listed: EACCES is remembered and
    // reported only if no other program could be started.
    char* const* argv = const_cast<char* const*>(plan.argv);
    // A before-runner may have changed the environment, so it is read only now.
    char* const* envp = plan.envp ? const_cast<char* const*>(plan.envp) : environ;
    bool denied = false;
    for (const char* const* program = plan.programs; *program; ++program) {
        retryOnEintr([&] { return ::execve(*program, argv, envp); });
        if (errno == ENOEXEC && plan.shellArgv) {
            plan.shellArgv[1] = *program;
            char* const* shellArgv = const_cast<char* const*>(plan.shellArgv);
            retryOnEintr([&] { return ::execve(plan.shellArgv[0], shellArgv, envp); });
        }
        if (!tryNextProgram(errno))
            fail(plan.execCall);
        denied = denied || errno == EACCES;
    }
    if (denied)
        errno = EACCES;
    fail(plan.execCall);
    ::_exit(CHILD_SYSTEM_ERROR); // not reached: fail does not return
}

// vfork shares the stack with the parent until exec: the child must leave through runChild,
// never by returning from here.
pid_t vforkChild(const ChildPlan& plan) {
    const pid_t pid = ::vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    // runChild calls only async-signal-safe functions and ends in execve or _exit.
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
    return pid;
}

} // namespace tarvo::process
