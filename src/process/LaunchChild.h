// The child side of a launch: everything that runs between fork and exec, in one place.
//
// The parent prepares a ChildPlan (descriptors, the programs to try, the environment, the
// signal state) and startChild() starts the child with it. Without a before-runner the
// child is started with vfork: it borrows the parent's memory until exec, so nothing is
// copied, and it calls only async-signal-safe functions (no allocation, no exception, no
// strerror); a failure is sent as numbers on the control pipe (ChildFailureReport). A
// before-runner may do anything, so it gets a real fork.
//
// startChild() returns the child's pid; a failed fork raises tarvo::SystemError "fork".
#pragma once

#include "process/ChildSignals.h"
#include "process/ProcessParameters.h"

#include <sys/types.h>

namespace tarvo::process {

struct ChildPlan {
    const char* const* argv;
    const char* const* programs; // the files to execute in turn (a PATH search gives several)
    const char* execCall;        // the name a failed exec is reported under
    // execvp's way with a file that is not an executable format (ENOEXEC): /bin/sh runs it.
    // The arguments for that, with slot 1 left for the file; null: no such second try.
    const char** shellArgv;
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

pid_t startChild(const ChildPlan& plan);

} // namespace tarvo::process
