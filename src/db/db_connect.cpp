#include "db/db_connect.h"

#include "Configuration.h"
#include "db/db_phase.h"
#include "db/mysql_client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace tarvo {

int db_utf8_names = -1;

namespace {

// At most this many characters of the credentials file's first line count.
const std::size_t passwordLength = 99;

// Reads the password from the first line of the credentials file into password (which has
// room for passwordLength characters, a carriage return, a line feed and the terminator).
// The file is opened without blocking and refused unless it is a regular file: a FIFO in
// its place would otherwise wait for a writer forever.
bool read_password(char (&password)[passwordLength + 3], char* message, std::size_t size) {
    const int fd = open(config::credentialsFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        std::snprintf(message, size, "Unable to open admin password file: %s",
                      std::strerror(errno));
        return false;
    }
    struct stat status {};
    const int error = fstat(fd, &status) != 0 ? errno : 0;
    if (error != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        std::snprintf(message, size, "Unable to open admin password file: %s",
                      error != 0 ? std::strerror(error) : "not a regular file");
        errno = error;
        return false;
    }
    std::size_t length = 0;
    while (length < sizeof password - 1) {
        const ssize_t count = read(fd, password + length, sizeof password - 1 - length);
        if (count == -1 && errno == EINTR)
            continue;
        if (count == -1) {
            const int error = errno;
            close(fd);
            explicit_bzero(password, sizeof password);
            std::snprintf(message, size, "Unable to read admin password file: %s",
                          std::strerror(error));
            errno = error;
            return false;
        }
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    close(fd);
    if (length == 0) {
        std::snprintf(message, size, "Unable to read admin password file: the file is empty");
        errno = 0;
        return false;
    }
    // The line ends at the first line feed; a carriage return before it comes from an editor
    // that ends lines the DOS way, and is no part of the password either.
    if (const void* lineFeed = std::memchr(password, '\n', length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - password);
        if (length > 0 && password[length - 1] == '\r')
            --length;
    }
    if (length > passwordLength)
        length = passwordLength;
    password[length] = '\0';
    return true;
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

// Closing talks to the server once more; the failure's errno must survive it.
void close_keeping_errno(const MysqlClient& mysql, MYSQL* connection) {
    const int error = errno;
    mysql.close(connection);
    errno = error;
}

MYSQL* without_error(MYSQL* connection) {
    if (!connection)
        return nullptr;
    const MysqlClient& mysql = loaded_mysql_client();
    if (mysql.error_number(connection) != 0) {
        close_keeping_errno(mysql, connection);
        return nullptr;
    }
    return connection;
}

// errno is cleared first, so that after a failure it holds only what this statement left.
bool send(const MysqlClient& mysql, MYSQL* connection, const char* statement) {
    errno = 0;
    return mysql.query(connection, statement) == 0;
}

void report_step(const MysqlClient& mysql, MYSQL* connection, char* message, std::size_t size,
                 const char* step) {
    const unsigned error = mysql.error_number(connection);
    if (error != 0)
        std::snprintf(message, size, "DB error (%s) %u: %s", step, error,
                      mysql.error_text(connection));
    else
        std::snprintf(message, size, "DB error (%s): unknown error", step);
    settle_errno(mysql, connection);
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
    char password[passwordLength + 3];
    if (!read_password(password, message, size))
        return nullptr;

    errno = 0;
    MYSQL* connection = mysql->init(nullptr);
    if (!connection) {
        explicit_bzero(password, sizeof password);
        std::snprintf(message, size, "Unable to initialize MySQL connection structure: %s",
                      std::strerror(ENOMEM));
        errno = ENOMEM;
        return nullptr;
    }
    // Only a library that knows none of these options refuses them.
    if (!set_timeouts(*mysql, connection)) {
        explicit_bzero(password, sizeof password);
        mysql->close(connection);
        std::snprintf(message, size, "Unable to set the MySQL connection timeouts");
        errno = 0;
        return nullptr;
    }
    errno = 0;
    const bool connected =
        mysql->real_connect(connection, config::databaseHost, config::databaseUser, password,
                            config::databaseName, 0, nullptr, 0) != nullptr;
    // The password is of no further use and should not linger on the stack.
    explicit_bzero(password, sizeof password);
    if (!connected) {
        std::snprintf(message, size, "Unable to connect to Tarvo Database: %s",
                      mysql->error_text(connection));
        settle_errno(*mysql, connection);
        close_keeping_errno(*mysql, connection);
        return nullptr;
    }
    return connection;
}

MYSQL* db_connect_admin_checked(char* message, std::size_t size) {
    const db_phase phase;
    return without_error(db_connect_admin(message, size));
}

MYSQL* db_connect_session(char* message, std::size_t size) {
    const db_phase phase;
    MYSQL* connection = db_connect_admin(message, size);
    if (!connection)
        return nullptr;
    const MysqlClient& mysql = loaded_mysql_client();
    if (mysql.error_number(connection) != 0) {
        mysql.close(connection);
        return nullptr;
    }
    // Failing here is harmless: the session is only read from.
    send(mysql, connection, "set foreign_key_checks=0");

    if (!send(mysql, connection, "SHOW VARIABLES LIKE 'version'")) {
        report_step(mysql, connection, message, size, "query version");
        return connection;
    }
    errno = 0;
    MYSQL_RES* result = mysql.store_result(connection);
    if (!result) {
        report_step(mysql, connection, message, size, "store query result");
        return connection;
    }
    MYSQL_ROW row = mysql.fetch_row(result);
    if (!row) {
        report_step(mysql, connection, message, size, "fetch version row");
        mysql.free_result(result);
        return connection;
    }
    // The row is (Variable_name, Value).
    const char* version = mysql.num_fields(result) > 1 ? row[1] : nullptr;
    if (!version) {
        report_step(mysql, connection, message, size, "empty version result");
        mysql.free_result(result);
        return connection;
    }
    // Servers before 4.1 know no connection character sets.
    const bool before_4_1 = starts_with(version, "3.") || starts_with(version, "4.0.");
    const char* utf8 = knows_utf8mb4(version) ? "SET NAMES utf8mb4" : "SET NAMES utf8";
    mysql.free_result(result);
    if (before_4_1) {
        db_utf8_names = 0;
        return connection;
    }

    if (!send(mysql, connection, "SELECT val FROM misc WHERE param='mysql41_compatible'")) {
        report_step(mysql, connection, message, size, "mysql41 compatible query");
        return connection;
    }
    db_utf8_names = mysql41_compatible(mysql, connection) ? 1 : 0;
    if (!send(mysql, connection, db_utf8_names ? utf8 : "SET NAMES binary"))
        report_step(mysql, connection, message, size, "set names query");
    return connection;
}

MYSQL* db_connect(char* message, std::size_t size) {
    const db_phase phase;
    return without_error(db_connect_session(message, size));
}

} // namespace tarvo
