// tarvo::mail::postfix::MailLog: vantrel's records in the mail log, made as the Postfix
// programs make theirs: one datagram "<PRI>Mmm dd hh:mm:ss vantrel[PID]: text" per record,
// facility mail, sent to the local log socket config::logSocket.
//
// A log keeps nothing until enable(): the runs that only print (the options, usage errors,
// --check) never call it, so they leave no record. Each record is sent on a socket of its
// own that is closed again at once; control characters in the text become spaces, so that a
// record is one line, and a text longer than a record holds is cut. A record that cannot be
// handed over at once (no socket, no daemon listening, its queue full) is dropped: record()
// never blocks, never writes to the standard streams, never throws and leaves errno as it
// found it.
#pragma once

#include <string>
#include <syslog.h>

namespace tarvo::mail::postfix {

class MailLog {
public:
    enum Priority { info = LOG_INFO, error = LOG_ERR };

    void enable() noexcept { m_enabled = true; }
    void record(Priority priority, const std::string& text) const noexcept;

private:
    bool m_enabled = false;
};

} // namespace tarvo::mail::postfix
