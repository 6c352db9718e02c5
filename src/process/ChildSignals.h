// The signal state a child's program starts with: the caller's mask and the caller's
// dispositions, whatever the launching code has changed for itself in between (the pipe
// blocks SIGCHLD, installs its own SIGCHLD handler and ignores SIGPIPE while it runs).
//
// current() reads the state of the calling thread and process; it cannot fail. apply()
// runs in the child between fork and exec and is async-signal-safe: it sets every
// disposition the caller did not ignore to SIG_DFL (exec does that to handlers anyway, and
// no handler of the parent may run in a child that shares its memory), ignores what the
// caller ignored, and last sets the mask. A failure there is not reported: the child keeps
// what it inherited.
#pragma once

#include <csignal>

namespace tarvo::process {

struct ChildSignals {
    sigset_t mask;
    sigset_t ignored;

    static ChildSignals current() noexcept;
    void applyDispositions() const noexcept;
    void applyMask() const noexcept;
};

} // namespace tarvo::process
