// tarvo::mail::postfix::MailLog: vantrel's records in the mail log, made as the Postfix
// programs make theirs: one record "<PRI>Mmm dd hh:mm:ss vantrel[PID]: text" each, facility
// mail, sent to the local log socket config::logSocket, as a datagram, or, where that
// socket is a stream socket, on a connection of its own, ended by a NUL as syslog(3) ends it.
//
// A log keeps nothing until enable(): the runs that only print (the options, usage errors,
// --check) never call it, so they leave no record. From enable() on, the database layer's
// diagnostics (db/diag.h) are kept as the cause of a failure that may follow.
//
// record() sends the text; recordFailure() sends a failure report with its cause ahead of
// everything else: the report's first line (the "Fatal error" line), the lines of postmap's
// that say "fatal:", and the kept diagnostics, then the report's other lines. Control
// characters become spaces, so that a record is one line. A text longer than a record holds
// (2048 bytes with the header) loses the middle of those other lines, and only where the
// cause alone does not fit, the middle of the cause.
//
// A record that cannot be handed over at once (no socket, no daemon listening, its queue
// or backlog full) is dropped: neither function ever blocks, writes to the standard streams
// or throws, and both leave errno as they found it.
#pragma once

#include <string>
#include <syslog.h>

namespace tarvo::mail::postfix {

class MailLog {
public:
    enum Priority { info = LOG_INFO, error = LOG_ERR };

    MailLog() = default;
    ~MailLog();
    // The database layer holds on to the log that keeps its diagnostics.
    MailLog(const MailLog&) = delete;
    MailLog& operator=(const MailLog&) = delete;

    void enable() noexcept;
    void record(Priority priority, const std::string& text) const noexcept;
    void recordFailure(const std::string& report) const noexcept;

private:
    static void keepDiagnostic(const char* message, void* log) noexcept;

    bool m_enabled = false;
    std::string m_diagnostics;
};

} // namespace tarvo::mail::postfix
