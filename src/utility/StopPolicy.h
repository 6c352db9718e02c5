// What a stop signal (SIGTERM, SIGINT, SIGHUP) does to a run of vantrel, decided here and
// nowhere else.
//
// Before anything runs Postfix's programs, a stop ends vantrel at once: the signals keep the
// actions vantrel started with. The work that runs them is done with the three held
// (postfix/StopSignals.h): a stop is noted and waited out, so that no program of Postfix's
// runs on without vantrel and the mail log can say what became of the table. That work comes
// in two stretches:
// - whileReading(): reading Postfix's settings and asking its maps, for the address's check
//   and for --check. A stop noted here ends the run when the stretch ends: from then on
//   stopped() is true, and the run starts no write and prints no list, so the table stays as
//   it was.
// - whileWriting(): the write and the reading back after a failed one, started only when no
//   stop was noted. A stop noted here waits for postmap, so that the record says what the
//   table holds.
// stopNote() is what the mail log says of the stop noted: that vantrel was stopped, by which
// signal, and before the table was changed or while postmap ran. noted() puts it on a
// record's first line, which the record always keeps, when a stop was noted. endIfStopped()
// ends vantrel by the noted signal, with its default action, so that its caller sees that it
// was stopped; it returns when no stop came.
//
// whileReading() and whileWriting() raise tarvo::SystemError when the signals cannot be
// held; the work's own failures pass unchanged, the hold ending with them.
#pragma once

#include "postfix/StopSignals.h"

#include <cassert>
#include <string>

namespace tarvo::mail::postfix::stopPolicy {

bool stopped() noexcept;
// Marks the start of the write, for stopNote(); whileWriting() calls it.
void writingBegins() noexcept;

template <typename Work>
decltype(auto) whileReading(Work&& work) {
    const StopSignalsHeld held;
    return work();
}

template <typename Work>
decltype(auto) whileWriting(Work&& work) {
    assert(!stopped());
    const StopSignalsHeld held;
    writingBegins();
    return work();
}

std::string stopNote();
std::string noted(const std::string& record);

void endIfStopped() noexcept;

} // namespace tarvo::mail::postfix::stopPolicy
