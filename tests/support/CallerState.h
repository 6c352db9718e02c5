// The states ordinary callers leave a process in before they run a pipe, to be entered in a
// forked child (runForked), and the checks that the caller's world is as it was afterwards.
#pragma once

#include "support/ProcessTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

enum class Disposition { Unchanged, Blocked, Ignored, HandledWithRestart, HandledWithNoCldWait };

struct CallerState {
    std::string name;
    std::vector<int> closed; // standard descriptors the caller has closed
    int signo = 0;           // the signal the disposition is about; 0: none
    Disposition disposition = Disposition::Unchanged;
};

// Its name, for GoogleTest's listing of parameters.
inline void PrintTo(const CallerState& state, std::ostream* out) {
    *out << state.name;
}

// Closes the descriptors and sets the disposition; only in a forked child.
void enter(const CallerState& state);

// The caller's mask, ignored signals and the SIGCHLD and SIGPIPE actions, in a form that
// compares.
std::string signalState();

// Whether the handler that enter() installs has run since the last call of this function.
bool callersHandlerRanSinceLastAsked();

// What became of the caller's own child that ended while the pipe ran: its status is still
// there for the caller, and so is its SIGCHLD (pending while blocked, or handled), unless
// the caller has the kernel reap its children (SIGCHLD ignored, or SA_NOCLDWAIT), which
// leaves no status and no zombie; a handler set with SA_NOCLDWAIT still runs. Empty when
// all is right, otherwise one line per problem.
std::string callersChildAfterwards(const CallerState& state, const CallersChild& child);

// "what: expected [...], got [...]" and a line feed when they differ; empty otherwise.
std::string expect(const std::string& what, const std::string& expected, const std::string& actual);

} // namespace testing_support
