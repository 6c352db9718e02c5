#include "db/db_connect.h"

#include "Configuration.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvo {

int db_utf8_names = -1;

namespace {

// The credentials file's first line counts up to this size, terminator included.
const int passwordBufferSize = 100;

MYSQL* without_error(MYSQL* connection) {
    if (connection && mysql_errno(connection) != 0) {
        mysql_close(connection);
        return nullptr;
    }
    return connection;
}

void report_step(MYSQL* connection, char* message, std::size_t size, const char* step) {
    if (mysql_errno(connection) != 0)
        std::snprintf(message, size, "DB error (%s) %u: %s", step, mysql_errno(connection),
                      mysql_error(connection));
    else
        std::snprintf(message, size, "DB error (%s): unknown error", step);
}

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Any value but an empty one or exactly "false" asks for utf8; no row counts as unset.
bool mysql41_compatible(MYSQL* connection) {
    MYSQL_RES* result = mysql_store_result(connection);
    if (!result)
        return false;
    MYSQL_ROW row = mysql_fetch_row(result);
    const bool compatible = row && mysql_num_fields(result) > 0 && row[0] && row[0][0] != '\0' &&
                            std::strcmp(row[0], "false") != 0;
    mysql_free_result(result);
    return compatible;
}

} // namespace

MYSQL* db_connect_admin(char* message, std::size_t size) {
    std::FILE* file = std::fopen(config::credentialsFile, "re");
    if (!file) {
        std::snprintf(message, size, "Unable to open admin password file: %s",
                      std::strerror(errno));
        return nullptr;
    }
    char password[passwordBufferSize];
    if (!std::fgets(password, sizeof password, file)) {
        const int error = errno;
        std::fclose(file);
        std::snprintf(message, size, "Unable to read admin password file: %s",
                      std::strerror(error));
        errno = error;
        return nullptr;
    }
    std::fclose(file);
    const std::size_t length = std::strlen(password);
    if (length > 0 && password[length - 1] == '\n')
        password[length - 1] = '\0';

    MYSQL* connection = mysql_init(nullptr);
    if (!connection) {
        explicit_bzero(password, sizeof password);
        std::snprintf(message, size, "Unable to initialize MySQL connection structure: %s",
                      std::strerror(ENOMEM));
        errno = ENOMEM;
        return nullptr;
    }
    const bool connected =
        mysql_real_connect(connection, config::databaseHost, config::databaseUser, password,
                           config::databaseName, 0, nullptr, 0) != nullptr;
    // The password is of no further use and should not linger on the stack.
    explicit_bzero(password, sizeof password);
    if (!connected) {
        std::snprintf(message, size, "Unable to connect to Tarvo Database: %s",
                      mysql_error(connection));
        mysql_close(connection);
        return nullptr;
    }
    return connection;
}

MYSQL* db_connect_admin_checked(char* message, std::size_t size) {
    return without_error(db_connect_admin(message, size));
}

MYSQL* db_connect_session(char* message, std::size_t size) {
    MYSQL* connection = db_connect_admin(message, size);
    if (!connection)
        return nullptr;
    if (mysql_errno(connection) != 0) {
        mysql_close(connection);
        return nullptr;
    }
    // Failing here is harmless: the session is only read from.
    mysql_query(connection, "set foreign_key_checks=0");

    if (mysql_query(connection, "SHOW VARIABLES LIKE 'version'") != 0) {
        report_step(connection, message, size, "query version");
        return connection;
    }
    MYSQL_RES* result = mysql_store_result(connection);
    if (!result) {
        report_step(connection, message, size, "store query result");
        return connection;
    }
    MYSQL_ROW row = mysql_fetch_row(result);
    if (!row) {
        report_step(connection, message, size, "fetch version row");
        mysql_free_result(result);
        return connection;
    }
    // The row is (Variable_name, Value).
    const char* version = mysql_num_fields(result) > 1 ? row[1] : nullptr;
    if (!version) {
        report_step(connection, message, size, "empty version result");
        mysql_free_result(result);
        return connection;
    }
    // Servers before 4.1 know no connection character sets.
    const bool before_4_1 = starts_with(version, "3.") || starts_with(version, "4.0.");
    mysql_free_result(result);
    if (before_4_1) {
        db_utf8_names = 0;
        return connection;
    }

    if (mysql_query(connection, "SELECT val FROM misc WHERE param='mysql41_compatible'") != 0) {
        report_step(connection, message, size, "mysql41 compatible query");
        return connection;
    }
    db_utf8_names = mysql41_compatible(connection) ? 1 : 0;
    if (mysql_query(connection, db_utf8_names ? "SET NAMES utf8" : "SET NAMES binary") != 0)
        report_step(connection, message, size, "set names query");
    return connection;
}

MYSQL* db_connect(char* message, std::size_t size) {
    return without_error(db_connect_session(message, size));
}

} // namespace tarvo
