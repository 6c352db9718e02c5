// A log socket of the test's own: a datagram socket bound at a path, which a Sandbox puts
// where /dev/log is in its namespace, or a listening stream socket, as some log daemons
// offer, where each sender connects and ends each record with a NUL. It receives what
// vantrel sends to the mail log. Failures of the socket calls throw std::runtime_error.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class LogSocket {
public:
    enum class Kind { datagram, stream };

    explicit LogSocket(const std::string& path, Kind kind = Kind::datagram);
    ~LogSocket();
    LogSocket(const LogSocket&) = delete;
    LogSocket& operator=(const LogSocket&) = delete;

    const std::string& path() const { return m_path; }

    // The records waiting, oldest first; waits for none. On a stream socket: what each
    // connection waiting to be accepted has sent so far, split at its NULs.
    std::vector<std::string> records();
    // Sends records of its own, "filler", until the socket takes no more, as a log daemon's
    // does that has stopped reading: a sender that does not wait is refused at once. On a
    // stream socket, fillers connect until the backlog of connections is full, and stay.
    void fill();
    // Stops listening and leaves the socket file behind, as a log daemon does that died.
    void close();

private:
    std::vector<std::string> streamRecords();
    void fillStream();

    std::string m_path;
    Kind m_kind;
    int m_fd;
    std::vector<int> m_fillers;
};

} // namespace testing_support
