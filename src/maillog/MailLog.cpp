#include "maillog/MailLog.h"

#include "maillog/LogRecord.h"
#include "maillog/LogSocket.h"

#include <string>

namespace tarvo::mail::postfix {

void MailLog::record(Priority priority, std::string_view text) const noexcept {
    if (!m_enabled)
        return;
    char record[logRecordSize];
    const std::size_t length = formLogRecord(record, priority, text);
    sendToLog(record, length);
}

void MailLog::recordFailure(std::string_view cause, std::string_view details) const noexcept {
    if (!m_enabled)
        return;
    std::string text;
    try {
        text = failureText(cause, details, logTextRoom(error));
    } catch (...) {
        // Without memory for the composed text, the cause as it stands, cut at the end.
        record(error, cause);
        return;
    }
    record(error, text);
}

} // namespace tarvo::mail::postfix
