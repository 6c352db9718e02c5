#include "support/LogSocket.h"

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
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    path.copy(address.sun_path, path.size());
    return address;
}

int datagramSocket() {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    return fd;
}

} // namespace

LogSocket::LogSocket(const std::string& path)
    : m_path(path)
    , m_fd(datagramSocket()) {
    const sockaddr_un address = socketAddress(path);
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        throw std::runtime_error("bind " + path + ": " + std::strerror(errno));
    }
}

LogSocket::~LogSocket() {
    close();
}

std::vector<std::string> LogSocket::records() {
    std::vector<std::string> received;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n >= 0) {
            received.emplace_back(buffer, static_cast<std::size_t>(n));
        } else if (errno == EAGAIN) {
            return received;
        } else if (errno != EINTR) {
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
    }
}

void LogSocket::fill() {
    const sockaddr_un address = socketAddress(m_path);
    // A sender is also held back by its own buffer; only when a new one cannot add a single
    // datagram is the queue itself full.
    for (bool added = true; added;) {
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

void LogSocket::close() {
    if (m_fd != -1)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace testing_support
