// What a stop signal (SIGTERM, SIGINT, SIGHUP) does to a run of vantrel, decided here and
// nowhere else.
//
// Before anything runs Postfix's programs, a stop ends vantrel at once: the signals keep the
// actions vantrel started with. The work that runs them is done with the three held
// (stop/StopSignals.h), so that no program of Postfix's runs on without vantrel and the
// mail log can say what became of the table. That work comes in three stretches:
// - whileReading(): reading Postfix's settings and asking its maps, for the address's check
//   and for --check. Nothing is written here, so a stop ends the program that runs, or the
//   wait for the table's lock, at once (RunStopped), and none starts after it. From then on
//   stopped() is true, and the run starts no write and prints no list, so the table stays as
//   it was.
// - whileWriting(): the write, started only when no stop was noted. A stop noted here waits
//   for postmap, so that the table is not left half written by vantrel's doing.
// - whileReadingBack(): the reading back after a failed write, inside whileWriting(). A stop
//   ends it as it ends a read; one noted during the write keeps it from starting.
// stopNote() is what the mail log says of the stop noted: that vantrel was stopped, by which
// signal, and in which stretch. noted() puts it on a record's first line, which the record
// always keeps, when a stop was noted. endIfStopped() ends vantrel by the noted signal, with
// its default action, so that its caller sees that it was stopped; it returns when no stop
// came.
//
// The three raise tarvo::SystemError when the signals cannot be held; the work's own failures
// pass unchanged, RunStopped among them, the hold ending with them.
#pragma once

#include "stop/StopSignals.h"

#include <cassert>
#include <string>

namespace tarvo::mail::postfix::stopPolicy {

bool stopped() noexcept;
// Mark the start of the write and of the reading back, for stopNote(); whileWriting() and
// whileReadingBack() call them.
void writingBegins() noexcept;
void readingBackBegins() noexcept;

template <typename Work>
decltype(auto) whileReading(Work&& work) {
    const StopSignalsHeld held(OnStop::endPrograms);
    return work();
}

template <typename Work>
decltype(auto) whileWriting(Work&& work) {
    assert(!stopped());
    const StopSignalsHeld held(OnStop::awaitPrograms);
    writingBegins();
    return work();
}

template <typename Work>
decltype(auto) whileReadingBack(Work&& work) {
    const StopSignalsHeld held(OnStop::endPrograms);
    readingBackBegins();
    return work();
}

std::string stopNote();
std::string noted(const std::string& record);

void endIfStopped() noexcept;

} // namespace tarvo::mail::postfix::stopPolicy
