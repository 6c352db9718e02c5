#include "maillog/LogRecord.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <syslog.h>
#include <unistd.h>

namespace tarvo::mail::postfix {

namespace {

// Where a text too long for its record was shortened.
constexpr std::string_view cutMark = " [...] ";

// "<PRI>Mmm dd hh:mm:ss vantrel[PID]: " in the format of syslog(3) on a local socket;
// returns its length.
std::size_t formHeader(char* record, std::size_t size, int priority) noexcept {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    const int length = std::snprintf(record, size, "<%d>%s vantrel[%ld]: ", LOG_MAIL | priority,
                                     stamp, static_cast<long>(getpid()));
    return length < 0 ? 0 : std::min(static_cast<std::size_t>(length), size - 1);
}

// Its start and its end with the mark between them, when it holds more than `room` bytes.
std::string shortenedInTheMiddle(std::string_view text, std::size_t room) {
    if (text.size() <= room)
        return std::string(text);
    if (room <= cutMark.size())
        return std::string(text.substr(0, room));
    const std::size_t kept = room - cutMark.size();
    const std::size_t head = kept - kept / 2;
    std::string shortened(text.substr(0, head));
    shortened += cutMark;
    shortened += text.substr(text.size() - kept / 2);
    return shortened;
}

} // namespace

std::size_t formLogRecord(char (&record)[logRecordSize], int priority,
                          std::string_view text) noexcept {
    std::size_t length = formHeader(record, sizeof record, priority);
    // The last byte stays for the NUL that ends a record on a stream.
    for (std::size_t i = 0; i < text.size() && length < sizeof record - 1; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        record[length++] = c < 0x20 || c == 0x7F ? ' ' : text[i];
    }
    while (length > 0 && record[length - 1] == ' ')
        --length;
    record[length] = '\0';
    return length;
}

std::size_t logTextRoom(int priority) noexcept {
    char header[logRecordSize];
    return logRecordSize - 1 - formHeader(header, sizeof header, priority);
}

std::string failureText(std::string_view cause, std::string_view details, std::size_t room) {
    if (details.empty() || cause.size() + 1 + cutMark.size() >= room)
        return shortenedInTheMiddle(cause, room);
    std::string text(cause);
    text += ' ';
    text += shortenedInTheMiddle(details, room - cause.size() - 1);
    return text;
}

} // namespace tarvo::mail::postfix
