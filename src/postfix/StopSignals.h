// The signals that stop vantrel (SIGTERM, SIGINT, SIGHUP), held: noted instead of obeyed,
// for as long as the program's stop policy says (utility/StopPolicy.h).
//
// A StopSignalsHeld, while it lives, catches each of the three that the caller does not
// ignore with a handler that only notes it; the first one noted counts. Its destructor puts
// back the actions it found. Held ones are caught, not blocked: the process library starts
// postmap with the caller's mask and with the default action for every caught signal, so
// postmap can be stopped as before. Outside a StopSignalsHeld they end vantrel at once.
//
// stopSignal() is the signal noted, 0 when none was. endByStopSignal() ends the process by
// the signal noted, with its default action.
//
// The constructor raises tarvo::SystemError "catch SIGTERM" (and so on) when a handler cannot
// be installed, after putting back those it installed.
#pragma once

#include <csignal>

namespace tarvo::mail::postfix {

class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    void restore() noexcept;

    static constexpr int count = 3;
    struct sigaction m_saved[count];
    bool m_caught[count] = {};
};

int stopSignal() noexcept;
[[noreturn]] void endByStopSignal() noexcept;

} // namespace tarvo::mail::postfix
