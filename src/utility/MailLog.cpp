#include "utility/MailLog.h"

#include "Configuration.h"
#include "process/FdOwner.h"
#include "process/Syscall.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo::mail::postfix {

namespace {

// Room for a header and a failure report of a few lines; what a classic syslog daemon
// keeps of a line.
constexpr std::size_t recordSize = 2048;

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

} // namespace

void MailLog::record(Priority priority, const std::string& text) const noexcept {
    if (!m_enabled)
        return;
    const int savedErrno = errno;
    char record[recordSize];
    std::size_t length = formHeader(record, sizeof record, priority);
    for (std::size_t i = 0; i < text.size() && length < sizeof record; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        record[length++] = c < 0x20 || c == 0x7F ? ' ' : text[i];
    }
    while (length > 0 && record[length - 1] == ' ')
        --length;

    // Not syslog(3): it blocks in send() on a full queue, and with LOG_CONS writes to the console.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, config::logSocket, sizeof address.sun_path - 1);
    FdOwner owner;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd != -1) {
        owner.own(fd);
        retryOnEintr([&] {
            return ::sendto(fd, record, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
        });
        owner.closeQuietly();
    }
    errno = savedErrno;
}

} // namespace tarvo::mail::postfix
