// The signals that stop vantrel (SIGTERM, SIGINT, SIGHUP), held: noted instead of obeyed,
// for as long as the program's stop policy says (utility/StopPolicy.h).
//
// A StopSignalsHeld, while it lives, catches each of the three that the caller does not
// ignore with a handler that only notes it; the first one noted counts. Its destructor puts
// back the actions it found. Held ones are caught, not blocked: the process library starts
// Postfix's programs with the caller's mask and with the default action for every caught
// signal, so they can be stopped on their own. Outside a StopSignalsHeld they end vantrel at
// once.
//
// What a stop does to the program that runs is the hold's OnStop: awaitPrograms waits for it
// (a write of the table); endPrograms ends it (a read, which changes nothing). Under
// endPrograms, stopDescriptor() is a descriptor that is readable once a stop is noted, also
// one noted before the hold began, for a program's pipe to watch (process::PipeFlags::
// m_stopDescriptor); otherwise it is -1. throwIfStopped() is for vantrel's own waits: it
// raises RunStopped when a stop was noted under endPrograms. Holds nest; the inner one's
// OnStop counts until it ends.
//
// stopSignal() is the signal noted, 0 when none was. endByStopSignal() ends the process by
// the signal noted, with its default action.
//
// The constructor raises tarvo::SystemError "catch SIGTERM" (and so on) when a handler cannot
// be installed, after putting back those it installed, and "stop pipe" when the descriptor
// cannot be made.
#pragma once

#include "process/FdOwner.h"

#include <csignal>
#include <stdexcept>

namespace tarvo::mail::postfix {

enum class OnStop { awaitPrograms, endPrograms };

class StopSignalsHeld {
public:
    explicit StopSignalsHeld(OnStop onStop);
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    void restore() noexcept;

    static constexpr int count = 3;
    struct sigaction m_saved[count];
    bool m_caught[count] = {};
    // Under endPrograms, a byte is written into it when a stop is noted.
    PipeOwner m_stops;
    // The enclosing hold's descriptors, put back when this one ends.
    int m_outerWake = -1;
    int m_outerStop = -1;
};

// A stop that ended what vantrel was reading: "vantrel was stopped by SIGTERM".
class RunStopped : public std::runtime_error {
public:
    RunStopped();
};

int stopSignal() noexcept;
int stopDescriptor() noexcept;
void throwIfStopped();
[[noreturn]] void endByStopSignal() noexcept;

} // namespace tarvo::mail::postfix
