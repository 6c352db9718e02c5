// The child side of a launch: everything that runs between fork and exec, in one place.
//
// The parent prepares a ChildPlan (descriptors, the programs to try, the environment, the
// signal state) and startChild() starts the child with it. Without a before-runner the
// child is started with vfork: it borrows the parent's memory until exec, so nothing is
// copied. A before-runner may do anything, so it gets a real fork.
//
// Between the start and exec the child calls only async-signal-safe functions: no
// allocation, no exception, no strerror; the one exception is the caller's before-runner,
// which runs the caller's own code in the forked child and is trusted to be safe there. A
// failure is sent on the control pipe as records of the report (ChildFailureReport.h)
// written from stack buffers, and the child leaves with _exit and one of the statuses
// listed there.
//
// startChild() returns the child's pid, with errno as it was before; a failed fork raises
// tarvo::SystemError "fork".
#pragma once

#include "process/ChildSignals.h"
#include "process/ProcessParameters.h"

#include <sys/types.h>
#include <type_traits>

namespace tarvo::process {

// Only pointers into what the parent keeps alive and plain values: the child reads it
// without allocating, and a vfork child could not run a destructor anyway.
struct ChildPlan {
    const char* const* argv;
    const char* const* programs; // the files to execute in turn (a PATH search gives several)
    const char* execCall;        // the name a failed exec is reported under
    // execvp's way with a file that is not an executable format (ENOEXEC): /bin/sh runs it.
    // For each of the programs, the arguments that do so; null: no such second try.
    const char* const* const* shellArgvs;
    const char* const* envp; // null: the environment as it is at exec
    const char* cwd;         // null: the parent's
    int streams[3];          // the descriptor to put on 0, 1 and 2; -1: as inherited
    bool stderrLikeStdout;   // descriptor 2 becomes a copy of 1 once 1 is in place
    bool closeDescriptors;
    bool newSession;
    const BeforeRunner* beforeRunner; // null: none
    const ChildSignals* signals;
    int report; // the control pipe's write end
};

static_assert(std::is_trivially_destructible_v<ChildPlan>,
              "the child reads its plan without running any destructor");
static_assert(std::is_trivially_destructible_v<ChildSignals>,
              "the child reads its signal state without running any destructor");

pid_t startChild(const ChildPlan& plan);

// The report's writers, for a child that failed before exec. Failures to write are ignored:
// the child is about to leave anyway.
void writeException(int fd, const char* excClassName, const char* msg) noexcept;
// Adds the error number and leaves with status 67.
[[noreturn]] void writeExceptionAndExit(int fd, const char* excClassName, const char* msg,
                                        int code) noexcept;
// A call of the child's own that failed with the error number code, sent as its operation
// for the parent to compose the text; leaves with status 67.
[[noreturn]] void writeSystemErrorAndExit(int fd, const char* operation, int code) noexcept;

// Closes every descriptor from 3 upwards but keep, as /proc/self/fd lists them (every
// number below the soft limit without /proc); the way where close_range is missing.
void closeListedDescriptors(int keep) noexcept;

} // namespace tarvo::process
