// What a stop signal (SIGTERM, SIGINT, SIGHUP) does to a run of vantrel, decided here and
// nowhere else.
//
// Before anything runs Postfix's programs, a stop ends vantrel at once: the signals keep the
// actions vantrel started with. whilePostfixRuns() runs the work that runs them (reading
// Postfix's settings and asking its maps, the write and the reading back after a failed
// one, --check's lookup) with the three held (postfix/StopSignals.h): a stop is noted and
// waited out, so that no postmap runs on without vantrel and the mail log can say what
// became of the table. noted() puts the note of such a stop on a record's first line,
// which the record always keeps. endIfStopped() ends vantrel by the noted signal, with its
// default action, so that its caller sees that it was stopped; it returns when no stop came.
//
// whilePostfixRuns() raises tarvo::SystemError when the signals cannot be held; the work's
// own failures pass unchanged, the hold ending with them.
#pragma once

#include "postfix/StopSignals.h"

#include <string>

namespace tarvo::mail::postfix::stopPolicy {

template <typename Work>
decltype(auto) whilePostfixRuns(Work&& work) {
    const StopSignalsHeld held;
    return work();
}

std::string noted(const std::string& record);

void endIfStopped() noexcept;

} // namespace tarvo::mail::postfix::stopPolicy
