#include "db/db_connect.h"

#include "Configuration.h"
#include "db/db_phase.h"
#include "db/mysql_client.h"
#include "syscall/RegularFile.h"
#include "syscall/Syscall.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unistd.h>

namespace tarvo {

int db_utf8_names = -1;

namespace {

bool credentialsFailed = false;

// At most this many characters of the credentials file's first line count.
const std::size_t passwordLength = 99;

// The password, wiped as soon as it goes out of scope: it should not linger on the stack.
class Password {
public:
    Password() = default;
    ~Password() { explicit_bzero(m_text, sizeof m_text); }
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;

    // Room for passwordLength characters, a carriage return, a line feed and the terminator.
    char* data() { return m_text; }
    static constexpr std::size_t capacity() { return sizeof m_text; }
    const char* text() const { return m_text; }

private:
    char m_text[passwordLength + 3] = {};
};

// Every failure of a connect ends here: the message (formatted while the connection, whose
// error text it may quote, is still open), then the connection closed if there is one to
// close, and errno the cause, 0 where no system call failed. Returns null, what a failed
// connect returns.
MYSQL* failed(char* message, std::size_t size, MYSQL* closing, int cause, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, size, format, arguments);
    va_end(arguments);
    if (closing)
        loaded_mysql_client().close(closing);
    errno = cause;
    return nullptr;
}

// Reads the file's first line into the password, at most passwordLength characters of it,
// without its line end (a line feed, or a carriage return and a line feed from an editor
// that ends lines the DOS way). Returns the number of bytes read, -1 with errno on failure.
ssize_t take_first_line(int fd, Password& password) {
    char* const text = password.data();
    std::size_t length = 0;
    while (length < Password::capacity() - 1) {
        const ssize_t count = retryOnEintr(
            [&] { return read(fd, text + length, Password::capacity() - 1 - length); });
        if (count == -1)
            return -1;
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    const ssize_t read_bytes = static_cast<ssize_t>(length);
    if (const void* lineFeed = std::memchr(text, '\n', length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text);
        if (length > 0 && text[length - 1] == '\r')
            --length;
    }
    text[length < passwordLength ? length : passwordLength] = '\0';
    return read_bytes;
}

// A stopped or overloaded server accepts and never answers: without these, every wait on it
// would last for ever. The per-step limits bound each wait, and db_wait_io() all of a phase.
bool set_timeouts(const MysqlClient& mysql, MYSQL* connection) {
    const unsigned connect = config::databaseConnectTimeoutSeconds;
    const unsigned readWrite = config::databaseReadWriteTimeoutSeconds;
    return mysql.options(connection, MYSQL_OPT_CONNECT_TIMEOUT, &connect) == 0 &&
           mysql.options(connection, MYSQL_OPT_READ_TIMEOUT, &readWrite) == 0 &&
           mysql.options(connection, MYSQL_OPT_WRITE_TIMEOUT, &readWrite) == 0 &&
           mysql.options(connection, MARIADB_OPT_IO_WAIT,
                         reinterpret_cast<const void*>(&db_wait_io)) == 0;
}

// A step's failure stays on the connection: its message is in the buffer already.
MYSQL* without_error(MYSQL* connection) {
    if (!connection || loaded_mysql_client().error_number(connection) == 0)
        return connection;
    const int cause = errno;
    loaded_mysql_client().close(connection);
    errno = cause;
    return nullptr;
}

// errno is cleared first, so that after a failure it holds only what this statement left.
bool send(const MysqlClient& mysql, MYSQL* connection, const char* statement) {
    errno = 0;
    return mysql.query(connection, statement) == 0;
}

// A failed step of the session leaves the connection open: db_connect() decides.
MYSQL* step_failed(const MysqlClient& mysql, MYSQL* connection, char* message, std::size_t size,
                   const char* step) {
    const int cause = client_errno(mysql, connection);
    const unsigned error = mysql.error_number(connection);
    if (error != 0)
        failed(message, size, nullptr, cause, "DB error (%s) %u: %s", step, error,
               mysql.error_text(connection));
    else
        failed(message, size, nullptr, cause, "DB error (%s): unknown error", step);
    return connection;
}

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// utf8 is the three-byte utf8mb3 wherever utf8mb4 exists; utf8mb4 came with MySQL 5.5.3 and
// is in every MariaDB from 5.5 (whose version text names it, e.g. "10.11.6-MariaDB-0+deb12u1").
bool knows_utf8mb4(const char* version) {
    // "MAJOR.MINOR[.PATCH]...": a text that does not start so is no version we know.
    unsigned long parts[3] = {0, 0, 0};
    int count = 0;
    for (const char* at = version; count < 3 && *at >= '0' && *at <= '9';) {
        char* end = nullptr;
        parts[count++] = std::strtoul(at, &end, 10);
        if (*end != '.')
            break;
        at = end + 1;
    }
    if (count < 2)
        return false;
    if (std::strstr(version, "MariaDB"))
        return std::make_tuple(parts[0], parts[1]) >= std::make_tuple(5ul, 5ul);
    return std::make_tuple(parts[0], parts[1], parts[2]) >= std::make_tuple(5ul, 5ul, 3ul);
}

// Any value but an empty one or exactly "false" asks for utf8; no row counts as unset.
bool mysql41_compatible(const MysqlClient& mysql, MYSQL* connection) {
    MYSQL_RES* result = mysql.store_result(connection);
    if (!result)
        return false;
    MYSQL_ROW row = mysql.fetch_row(result);
    const bool compatible = row && mysql.num_fields(result) > 0 && row[0] && row[0][0] != '\0' &&
                            std::strcmp(row[0], "false") != 0;
    mysql.free_result(result);
    return compatible;
}

} // namespace

MYSQL* db_connect_admin(char* message, std::size_t size) {
    const db_phase phase;
    const MysqlClient* mysql = mysql_client(message, size);
    if (!mysql)
        return nullptr;
    // Each problem of the file is told as such, before any server is asked: without a
    // password, a connection would only be refused, and read like a server's problem.
    credentialsFailed = true;
    const char* const path = config::credentialsFile;
    const int fd = openRegularFile(path);
    if (fd == -1) {
        const int cause = errno;
        return failed(message, size, nullptr, cause, "Unable to open admin password file: %s: %s",
                      path, cause != 0 ? std::strerror(cause) : "not a regular file");
    }
    Password password;
    const ssize_t length = take_first_line(fd, password);
    const int cause = errno;
    close(fd);
    if (length == -1)
        return failed(message, size, nullptr, cause, "Unable to read admin password file: %s: %s",
                      path, std::strerror(cause));
    if (length == 0)
        return failed(message, size, nullptr, 0,
                      "Unable to read admin password file: %s: the file is empty", path);
    if (password.text()[0] == '\0')
        return failed(message, size, nullptr, 0,
                      "Unable to read admin password file: %s: the first line is empty", path);
    credentialsFailed = false;

    MYSQL* connection = mysql->init(nullptr);
    if (!connection)
        return failed(message, size, nullptr, ENOMEM,
                      "Unable to initialize MySQL connection structure: %s", std::strerror(ENOMEM));
    // Only a library that knows none of these options refuses them.
    if (!set_timeouts(*mysql, connection))
        return failed(message, size, connection, 0, "Unable to set the MySQL connection timeouts");
    errno = 0;
    if (!mysql->real_connect(connection, config::databaseHost, config::databaseUser,
                             password.text(), config::databaseName, 0, nullptr, 0))
        return failed(message, size, connection, client_errno(*mysql, connection),
                      "Unable to connect to Tarvo Database: %s", mysql->error_text(connection));
    return connection;
}

bool db_credentials_failed() {
    return credentialsFailed;
}

MYSQL* db_connect_admin_checked(char* message, std::size_t size) {
    const db_phase phase;
    return without_error(db_connect_admin(message, size));
}

MYSQL* db_connect_session(char* message, std::size_t size) {
    const db_phase phase;
    MYSQL* connection = without_error(db_connect_admin(message, size));
    if (!connection)
        return nullptr;
    const MysqlClient& mysql = loaded_mysql_client();
    // Failing here is harmless: the session is only read from.
    send(mysql, connection, "set foreign_key_checks=0");

    if (!send(mysql, connection, "SHOW VARIABLES LIKE 'version'"))
        return step_failed(mysql, connection, message, size, "query version");
    errno = 0;
    MYSQL_RES* result = mysql.store_result(connection);
    if (!result)
        return step_failed(mysql, connection, message, size, "store query result");
    MYSQL_ROW row = mysql.fetch_row(result);
    // The row is (Variable_name, Value).
    const char* version = row && mysql.num_fields(result) > 1 ? row[1] : nullptr;
    if (!version) {
        mysql.free_result(result);
        return step_failed(mysql, connection, message, size,
                           row ? "empty version result" : "fetch version row");
    }
    // Servers before 4.1 know no connection character sets.
    const bool before_4_1 = starts_with(version, "3.") || starts_with(version, "4.0.");
    const char* utf8 = knows_utf8mb4(version) ? "SET NAMES utf8mb4" : "SET NAMES utf8";
    mysql.free_result(result);
    if (before_4_1) {
        db_utf8_names = 0;
        return connection;
    }

    if (!send(mysql, connection, "SELECT val FROM misc WHERE param='mysql41_compatible'"))
        return step_failed(mysql, connection, message, size, "mysql41 compatible query");
    db_utf8_names = mysql41_compatible(mysql, connection) ? 1 : 0;
    if (!send(mysql, connection, db_utf8_names ? utf8 : "SET NAMES binary"))
        return step_failed(mysql, connection, message, size, "set names query");
    return connection;
}

MYSQL* db_connect(char* message, std::size_t size) {
    const db_phase phase;
    return without_error(db_connect_session(message, size));
}

} // namespace tarvo
