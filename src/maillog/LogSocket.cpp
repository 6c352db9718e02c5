#include "maillog/LogSocket.h"

#include "Configuration.h"
#include "process/FdOwner.h"
#include "syscall/Syscall.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace tarvo::mail::postfix {

namespace {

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

void sendToLog(const char* record, std::size_t length) noexcept {
    const int savedErrno = errno;
    // A stream socket refuses a datagram with EPROTOTYPE, and is tried as one then.
    const sockaddr_un address = logAddress();
    if (!sendDatagram(address, record, length) && errno == EPROTOTYPE)
        sendOnStream(address, record, length + 1);
    errno = savedErrno;
}

} // namespace tarvo::mail::postfix
