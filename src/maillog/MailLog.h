// tarvo::mail::postfix::MailLog: vantrel's records in the mail log (LogRecord.h), handed to
// the log's daemon at once or dropped (LogSocket.h).
//
// A log keeps nothing until enable(): the runs that only print (the options, usage errors,
// --check) never call it, so they leave no record. record() sends a text at a priority;
// recordFailure() sends a failure's cause and then its details at priority err, the cause
// kept whole where the record has room for it (failureText()).
//
// Neither ever blocks, writes to the standard streams or throws, and both leave errno as
// they found it.
#pragma once

#include <string_view>
#include <syslog.h>

namespace tarvo::mail::postfix {

class MailLog {
public:
    enum Priority { info = LOG_INFO, warning = LOG_WARNING, error = LOG_ERR };

    void enable() noexcept { m_enabled = true; }
    bool enabled() const noexcept { return m_enabled; }

    void record(Priority priority, std::string_view text) const noexcept;
    void recordFailure(std::string_view cause, std::string_view details) const noexcept;

private:
    bool m_enabled = false;
};

} // namespace tarvo::mail::postfix
