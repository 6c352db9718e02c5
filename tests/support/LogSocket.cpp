/*
 * Implements the test's log socket. The constructor binds a non-blocking Unix socket at the path
 * and, for the stream kind, listens on it. records() drains without waiting: it takes datagrams
 * one at a time, or it accepts each waiting connection, reads what that connection has sent and
 * splits it at NULs. fill() queues filler records until the kernel refuses any more; for a stream,
 * the connected fillers are kept in m_fillers until the destructor closes them. close() releases
 * only the listening descriptor, so the socket file stays behind.
 */
#include "support/LogSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

namespace {

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed array must keep one byte for the final NUL; with Linux's 108-byte sun_path, a
    // path of 107 characters fits and one of 108 throws.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    path.copy(address.sun_path, path.size());
    return address;
}

int unixSocket(int type) {
    // Every socket is non-blocking, so reads, accepts, sends and connects return EAGAIN instead of
    // waiting; records() and fill() rely on that to know when to stop.
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    return fd;
}

int datagramSocket() {
    return unixSocket(SOCK_DGRAM);
}

// Appends what the non-blocking socket holds now, up to its end or to what is yet to come.
void readAvailable(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A return of 0 means the peer has closed its end, EAGAIN means nothing more has arrived
        // yet, and EINTR retries the read.
        if (n > 0)
            into.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno == EAGAIN)
            return;
        else if (errno != EINTR)
            throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    }
}

} // namespace

LogSocket::LogSocket(const std::string& path, Kind kind)
    : m_path(path)
    , m_kind(kind)
    , m_fd(unixSocket(kind == Kind::stream ? SOCK_STREAM : SOCK_DGRAM)) {
    const sockaddr_un address = socketAddress(path);
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (kind == Kind::stream && listen(m_fd, 4) != 0)) {
        // errno is saved first because the close that follows may overwrite it.
        const int error = errno;
        ::close(m_fd);
        throw std::runtime_error("bind and listen " + path + ": " + std::strerror(error));
    }
}

LogSocket::~LogSocket() {
    close();
    // The fillers are closed after the listening socket.
    for (const int filler : m_fillers)
        ::close(filler);
}

std::vector<std::string> LogSocket::records() {
    if (m_kind == Kind::stream)
        return streamRecords();
    std::vector<std::string> received;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        // A zero-length datagram is kept as an empty record rather than ending the loop.
        if (n >= 0) {
            received.emplace_back(buffer, static_cast<std::size_t>(n));
        } else if (errno == EAGAIN) {
            return received;
        } else if (errno != EINTR) {
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
    }
}

std::vector<std::string> LogSocket::streamRecords() {
    std::vector<std::string> received;
    for (;;) {
        // The accepted connection is non-blocking too, so readAvailable returns with whatever that
        // connection has sent so far.
        const int connection = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection == -1) {
            if (errno == EAGAIN)
                return received;
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
        }
        std::string sent;
        try {
            // The connection is closed before rethrowing, so a failed read does not leave it open.
            readAvailable(connection, sent);
        } catch (...) {
            ::close(connection);
            throw;
        }
        ::close(connection);
        // "x\0y\0" gives "x" and "y" and stops with start at 4 == size; a tail with no NUL, as in
        // "z", becomes a record of its own, because find returns npos and min turns that into
        // size.
        for (std::size_t start = 0; start < sent.size();) {
            const std::size_t end = std::min(sent.find('\0', start), sent.size());
            received.push_back(sent.substr(start, end - start));
            start = end + 1;
        }
    }
}

void LogSocket::fill() {
    if (m_kind == Kind::stream)
        return fillStream();
    const sockaddr_un address = socketAddress(m_path);
    // A sender is also held back by its own buffer; only when a new one cannot add a single
    // datagram is the queue itself full.
    for (bool added = true; added;) {
        // The round ends at the first sendto that fails; each sender is closed before the next
        // round, and any error other than EAGAIN throws.
        const int sender = datagramSocket();
        added = false;
        while (sendto(sender, "filler", 6, 0, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == 6)
            added = true;
        const int error = errno;
        ::close(sender);
        if (error != EAGAIN)
            throw std::runtime_error(std::string("sendto: ") + std::strerror(error));
    }
}

void LogSocket::fillStream() {
    const sockaddr_un address = socketAddress(m_path);
    for (;;) {
        const int filler = unixSocket(SOCK_STREAM);
        // The code treats EAGAIN from connect as a full backlog and stops filling there.
        if (connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(filler);
            if (error != EAGAIN)
                throw std::runtime_error(std::string("connect: ") + std::strerror(error));
            return;
        }
        // The descriptor is stored before send is called, so the destructor still closes it if
        // send throws.
        m_fillers.push_back(filler);
        // The 7 bytes include the literal's terminating NUL, so records() reads "filler" back as a
        // single record; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        if (send(filler, "filler", 7, MSG_NOSIGNAL) != 7)
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    }
}

void LogSocket::close() {
    if (m_fd != -1)
        ::close(m_fd);
    // Resetting to -1 makes a second close(), such as the destructor's, do nothing.
    m_fd = -1;
}

} // namespace testing_support
