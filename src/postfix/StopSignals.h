// The signals that stop vantrel (SIGTERM, SIGINT, SIGHUP), held while postmap runs, so that
// a stopped vantrel never leaves postmap running without it, and says in the mail log what
// became of the table before it ends.
//
// A StopSignalsHeld, while it lives, catches each of the three that the caller does not
// ignore with a handler that only notes it; the first one noted counts. Its destructor puts
// back the actions it found. Held ones are caught, not blocked: the process library starts
// postmap with the caller's mask and with the default action for every caught signal, so
// postmap can be stopped as before. Outside a StopSignalsHeld they end vantrel at once.
//
// stopSignal() is the signal noted, 0 when none was; stopNote() the words the mail log's
// record gets for it ("" when none). endByStopSignal() ends the process by the signal noted,
// with its default action, so that the caller sees that vantrel was stopped.
//
// The constructor raises tarvo::SystemError "catch SIGTERM" (and so on) when a handler cannot
// be installed, after putting back those it installed.
#pragma once

#include <csignal>
#include <string>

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
std::string stopNote();
[[noreturn]] void endByStopSignal() noexcept;

} // namespace tarvo::mail::postfix
