/*
 * Locates the test program's own database server through the directory ctest names in an
 * environment variable, and runs SQL against it as root with the mariadb command-line client over
 * that server's socket. The helpers for misc rows, the general log and restarts are all built on
 * runAsRoot, so each of them throws std::runtime_error when the client exits with any other status
 * than 0. RestoreAllowance puts the administrator's hourly statement limit back when its scope
 * ends. SilentListener binds a Unix socket of its own whose backlog takes connections that nobody
 * ever serves.
 */
#include "support/DatabaseServer.h"

#include "support/Built.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

namespace {

// The exception message carries the command's standard error, so a failing statement shows the
// server's complaint in the test output.
void check(const CommandResult& result, const std::string& what) {
    if (!result.exitedWith(0))
        throw std::runtime_error(what + " failed: " + result.err);
}

// A hex literal carries the bytes past any character set conversion of the client.
std::string textLiteral(const std::string& bytes) {
    // Each byte becomes two lowercase hex digits, high nibble first: "a\n" (0x61, 0x0a) gives
    // CONVERT(X'610a' USING utf8mb4).
    static const char digits[] = "0123456789abcdef";
    std::string literal = "CONVERT(X'";
    for (unsigned char byte : bytes) {
        literal += digits[byte >> 4];
        literal += digits[byte & 0xf];
    }
    return literal + "' USING utf8mb4)";
}

} // namespace

std::string databaseDirectory() {
    const char* directory = std::getenv("VANTREL_TEST_DATABASE_DIR");
    // An empty value is refused the same way as an unset one.
    if (!directory || !*directory)
        throw std::runtime_error("VANTREL_TEST_DATABASE_DIR is not set: the database tests run "
                                 "under ctest, which starts their server and names it");
    return directory;
}

std::string databaseSocket() {
    return databaseDirectory() + "/sock";
}

const std::string& adminPassword() {
    // Copied once, on the first call; every later call returns the same string.
    static const std::string password = built::databasePassword;
    return password;
}

std::string runAsRoot(const std::string& statements) {
    // --no-defaults keeps option files from changing the connection, and --batch with
    // --skip-column-names gives tab-separated rows with no header line, which is the form the
    // caller receives.
    const CommandResult result =
        runCommand({"mariadb", "--no-defaults", "--socket=" + databaseSocket(), "--user=root",
                    "--batch", "--skip-column-names", "zem"},
                   statements);
    check(result, "mariadb");
    return result.out;
}

void storeMiscValue(const std::string& param, const std::optional<std::string>& value) {
    // REPLACE inserts the row, or deletes and reinserts any row that clashes with it on a unique
    // key; both parts go through textLiteral, so quotes in them need no escaping.
    runAsRoot("REPLACE INTO misc (param, val) VALUES (" + textLiteral(param) + ", " +
              (value ? textLiteral(*value) : "NULL") + ");");
}

void removeMiscValue(const std::string& param) {
    runAsRoot("DELETE FROM misc WHERE param = " + textLiteral(param) + ";");
}

std::vector<std::string> statementsOf(unsigned long threadId) {
    std::istringstream lines(runAsRoot(
        "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND thread_id = " +
        std::to_string(threadId) + ";"));
    std::vector<std::string> statements;
    // Each output line is taken as one logged statement, kept in the order the client printed
    // them.
    for (std::string line; std::getline(lines, line);)
        statements.push_back(line);
    return statements;
}

void restartDatabaseServer(const std::string& version) {
    // The script is given the command, the server's directory and the version text, and any exit
    // status but 0 throws.
    check(runCommand({built::databaseServerScript, "restart", databaseDirectory(), version}),
          "restarting the database server");
    // A restarted server numbers its connections from 1 again.
    runAsRoot("TRUNCATE TABLE mysql.general_log;");
}

// A failure fails the test; thrown from the destructor, it would end the whole program.
RestoreAllowance::~RestoreAllowance() {
    try {
        // A MAX_QUERIES_PER_HOUR of 0 means no limit, and FLUSH USER_RESOURCES resets the counters
        // the server has kept so far.
        runAsRoot("GRANT USAGE ON *.* TO admin@localhost WITH MAX_QUERIES_PER_HOUR 0;"
                  "FLUSH USER_RESOURCES;");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the query allowance could not be restored: " << e.what();
    }
}

// The filler socket is created even when full is false; it is then left unconnected.
SilentListener::SilentListener(const std::string& path, bool full)
    : m_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    , m_filler(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most sizeof sun_path - 1 bytes are copied, so the path always
    // stays NUL-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto where = reinterpret_cast<const sockaddr*>(&address);
    // With full, listen gets a backlog of 0 and the filler connects at once to occupy it; a
    // failure at any step closes both descriptors before throwing.
    if (m_fd == -1 || m_filler == -1 || bind(m_fd, where, sizeof address) != 0 ||
        listen(m_fd, full ? 0 : 8) != 0 ||
        (full && connect(m_filler, where, sizeof address) != 0)) {
        close(m_filler);
        close(m_fd);
        throw std::runtime_error("cannot listen on " + path);
    }
}

SilentListener::~SilentListener() {
    close(m_filler);
    close(m_fd);
}

} // namespace testing_support
