// The test database server that the fixture script mariadb-server keeps for a test program:
// where it listens, what the administrator's password is, and statements run as its root.
// The program's tests share it, one at a time; those that change it put it back as they
// found it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The directory of the test program's own server, which ctest names in
// VANTREL_TEST_DATABASE_DIR (tests/CMakeLists.txt); std::runtime_error without it.
std::string databaseDirectory();
// The server's socket, for MYSQL_UNIX_PORT.
std::string databaseSocket();
// 99 characters: the most that the credentials file's first line holds.
const std::string& adminPassword();

// Runs statements in the database zem as root; returns what they printed, one row a line,
// columns separated by tabs. Throws std::runtime_error when the client fails.
std::string runAsRoot(const std::string& statements);

// A misc row for the key; nullopt stores SQL NULL. The value's bytes are stored unchanged.
void storeMiscValue(const std::string& param, const std::optional<std::string>& value);
void removeMiscValue(const std::string& param);

// The statements a connection (by its thread id) sent, in order, from the server's log.
std::vector<std::string> statementsOf(unsigned long threadId);

// Starts the server again, reporting the version text given (empty for its own).
void restartDatabaseServer(const std::string& version);

// Lifts the administrator's hourly allowance of statements (MAX_QUERIES_PER_HOUR) at the end
// of the scope, for a test that sets one to make the server refuse a statement.
struct RestoreAllowance {
    RestoreAllowance() = default;
    ~RestoreAllowance();
    RestoreAllowance(const RestoreAllowance&) = delete;
    RestoreAllowance& operator=(const RestoreAllowance&) = delete;
};

// A server that is stopped or overloaded, listening on a socket of its own: the kernel takes
// each connection into the backlog of the listening socket, and no one ever reads or writes
// it. A full backlog refuses every further connection.
class SilentListener {
public:
    explicit SilentListener(const std::string& path, bool full = false);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

private:
    int m_fd;
    int m_filler; // the one connection that a backlog of 0 takes
};

} // namespace testing_support
