// A log socket of the test's own: a datagram socket bound at a path, which a Sandbox puts
// where /dev/log is in its namespace. It receives what vantrel sends to the mail log.
// Failures of the socket calls throw std::runtime_error.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class LogSocket {
public:
    explicit LogSocket(const std::string& path);
    ~LogSocket();
    LogSocket(const LogSocket&) = delete;
    LogSocket& operator=(const LogSocket&) = delete;

    const std::string& path() const { return m_path; }

    // The datagrams waiting, oldest first; waits for none.
    std::vector<std::string> records();
    // Sends datagrams of its own until the socket's queue takes no more, as a log daemon's
    // does that has stopped reading: a sender that does not wait is refused at once.
    void fill();
    // Stops listening and leaves the socket file behind, as a log daemon does that died.
    void close();

private:
    std::string m_path;
    int m_fd;
};

} // namespace testing_support
