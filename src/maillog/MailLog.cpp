#include "utility/MailLog.h"

#include "Configuration.h"
#include "db/diag.h"
#include "process/FdOwner.h"
#include "process/Syscall.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo::mail::postfix {

namespace {

// Room for a header and a failure report of a few lines, the NUL that ends a record on a
// stream included; what a classic syslog daemon keeps of a line.
constexpr std::size_t recordSize = 2048;

// Where a text too long for its record was shortened.
constexpr std::string_view cutMark = " [...] ";

// "<PRI>Mmm dd hh:mm:ss vantrel[PID]: " in the format of syslog(3) on a local socket;
// returns its length.
std::size_t formHeader(char* record, std::size_t size, int priority) {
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

// Adds a piece of a record, one space after what is there.
void appendPiece(std::string& text, std::string_view piece) {
    if (piece.empty())
        return;
    if (!text.empty())
        text += ' ';
    text += piece;
}

// The cause ahead of the rest, and only the rest shortened while the cause fits: a corrupt
// table makes postmap repeat a library's complaint for pages before its one "fatal:" line.
std::string failureText(std::string_view report, std::string_view diagnostics, std::size_t room) {
    std::string cause;
    std::string rest;
    bool first = true;
    while (!report.empty()) {
        const std::size_t end = std::min(report.find('\n'), report.size());
        const std::string_view line = report.substr(0, end);
        report.remove_prefix(std::min(end + 1, report.size()));
        appendPiece(first || line.find("fatal:") != std::string_view::npos ? cause : rest, line);
        first = false;
    }
    appendPiece(cause, diagnostics);
    if (rest.empty() || cause.size() + 1 + cutMark.size() >= room)
        return shortenedInTheMiddle(cause, room);
    return cause + ' ' + shortenedInTheMiddle(rest, room - cause.size() - 1);
}

sockaddr_un logAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, config::logSocket, sizeof address.sun_path - 1);
    return address;
}

// One datagram; false with errno the reason when it was not taken.
bool sendDatagram(const sockaddr_un& address, const char* record, std::size_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return false;
    FdOwner owner;
    owner.own(fd);
    const bool sent =
        retryOnEintr([&] {
            return ::sendto(fd, record, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }) != -1;
    owner.closeQuietly();
    return sent;
}

// One connection for the record, given up rather than waited on: a non-blocking connect
// fails at once on a full backlog, where a blocking one would wait for the daemon to
// accept. What the socket does not take at once is dropped.
void sendOnStream(const sockaddr_un& address, const char* record, std::size_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return;
    FdOwner owner;
    owner.own(fd);
    // Not retried on EINTR: the connection would go on without us, and the retry fail.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        retryOnEintr([&] { return ::send(fd, record, length, MSG_DONTWAIT | MSG_NOSIGNAL); });
    owner.closeQuietly();
}

} // namespace

MailLog::~MailLog() {
    if (m_enabled)
        diag_set_observer(nullptr, nullptr);
}

void MailLog::enable() noexcept {
    m_enabled = true;
    diag_set_observer(&MailLog::keepDiagnostic, this);
}

void MailLog::keepDiagnostic(const char* message, void* log) noexcept {
    std::string_view text = message;
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    try {
        appendPiece(static_cast<MailLog*>(log)->m_diagnostics, text);
    } catch (...) {
        // Without memory the cause is left out of the record; the report still goes.
    }
}

void MailLog::record(Priority priority, const std::string& text) const noexcept {
    if (!m_enabled)
        return;
    const int savedErrno = errno;
    char record[recordSize];
    std::size_t length = formHeader(record, sizeof record, priority);
    // The last byte stays for the NUL that ends a record on a stream.
    for (std::size_t i = 0; i < text.size() && length < sizeof record - 1; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        record[length++] = c < 0x20 || c == 0x7F ? ' ' : text[i];
    }
    while (length > 0 && record[length - 1] == ' ')
        --length;
    record[length] = '\0';

    // Not syslog(3): it blocks in send() on a full queue, and with LOG_CONS writes to the
    // console. A stream socket refuses a datagram with EPROTOTYPE, and is tried as one then.
    const sockaddr_un address = logAddress();
    if (!sendDatagram(address, record, length) && errno == EPROTOTYPE)
        sendOnStream(address, record, length + 1);
    errno = savedErrno;
}

void MailLog::recordFailure(const std::string& report) const noexcept {
    if (!m_enabled)
        return;
    char header[recordSize];
    const std::size_t room = recordSize - 1 - formHeader(header, sizeof header, error);
    std::string text;
    try {
        text = failureText(report, m_diagnostics, room);
    } catch (...) {
        // Without memory for the composed text, the report as it stands, cut at the end.
        record(error, report);
        return;
    }
    record(error, text);
}

} // namespace tarvo::mail::postfix
