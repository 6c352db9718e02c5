#include "db/get_param.h"

#include "db/db_connect.h"
#include "db/db_phase.h"
#include "db/diag.h"
#include "db/mysql_client.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarvo {

char param_value_buffer[paramValueBufferSize];
unsigned long param_value_length = 0;

namespace {

const std::size_t queryBufferSize = 4096;
const std::size_t connectMessageSize = 4097;

// Closes the connection only if the lookup opened it.
void release(const MysqlClient& mysql, MYSQL* connection, bool owned) {
    if (owned)
        mysql.close(connection);
}

// Every failed lookup ends here: the report with its cause, 0 where no system call failed
// (formatted while the connection, whose error text it may quote, is still open), an owned
// connection closed, and a word on the bound when that is what ended the lookup rather than
// the server. errno is left the cause; the result is null, what a failed lookup returns.
const char* lookup_failed(MYSQL* connection, bool owned, int cause, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    errno = cause;
    diag_vreport(0, format, arguments);
    va_end(arguments);
    if (connection)
        release(loaded_mysql_client(), connection, owned);
    if (db_phase_expired()) {
        errno = 0;
        diag_report(0, "The configuration database did not answer within %u seconds\n",
                    db_phase_timeout_seconds);
    }
    errno = cause;
    return nullptr;
}

} // namespace

MYSQL* db_connect_or_report() {
    char message[connectMessageSize] = "";
    MYSQL* connection = db_connect(message, sizeof message);
    if (!connection) {
        const int cause = errno;
        // The credentials file's messages hold the system's error text already; a "System
        // error" line below them would read like a server's socket that is missing.
        if (db_credentials_failed())
            errno = 0;
        diag_report(0, "%s", message);
        errno = cause;
    }
    return connection;
}

const char* get_param_by_query(const char* query, MYSQL* connection, int column) {
    const db_phase phase;
    const bool owned = connection == nullptr;
    if (owned) {
        connection = db_connect_or_report();
        // The connect's own report is out, and errno its cause. A credentials file that
        // cannot be used is its whole story: no server was asked.
        if (!connection && db_credentials_failed())
            return nullptr;
        if (!connection)
            return lookup_failed(nullptr, owned, errno,
                                 "Unable to connect to the mysql database\n");
    }
    const MysqlClient& mysql = loaded_mysql_client();
    errno = 0;
    if (mysql.query(connection, query) != 0)
        return lookup_failed(connection, owned, client_errno(mysql, connection),
                             "Unable to query parameter by query %s: %s\n", query,
                             mysql.error_text(connection));
    // A statement that selects nothing, or a result lost on the way, leaves no result set.
    errno = 0;
    MYSQL_RES* result = mysql.store_result(connection);
    if (!result)
        return lookup_failed(connection, owned, client_errno(mysql, connection),
                             "Unable to store result of parameter query %s: %s\n", query,
                             mysql.error_number(connection) != 0 ? mysql.error_text(connection)
                                                                 : "no result set");
    assert(column >= 0 && static_cast<unsigned>(column) < mysql.num_fields(result));
    MYSQL_ROW row = mysql.fetch_row(result);
    if (row && row[column]) {
        // The last byte is never written: the buffer stays terminated.
        std::strncpy(param_value_buffer, row[column], paramValueBufferSize - 1);
        param_value_length = mysql.fetch_lengths(result)[column];
    } else {
        param_value_buffer[0] = '\0';
        param_value_length = 0;
    }
    mysql.free_result(result);
    release(mysql, connection, owned);
    return param_value_buffer;
}

const char* get_param_query(const char* query, MYSQL* connection) {
    return get_param_by_query(query, connection, 0);
}

const char* get_param_simple(const char* param_val, const char* table, const char* key_column,
                             const char* value_column, MYSQL* connection) {
    // Nothing is escaped, so a key value that could end the quoted text never gets into a
    // query, whatever the build.
    if (param_val && std::strpbrk(param_val, "\\\"'")) {
        diag_report(0, "Refused to look up %s.%s for %s: it contains a backslash or a quote\n",
                    table, value_column, param_val);
        return nullptr;
    }
    char query[queryBufferSize];
    std::snprintf(query, sizeof query, "select %s from %s where %s='%s'", value_column, table,
                  key_column, param_val ? param_val : "");
    return get_param_by_query(query, connection, 0);
}

const char* get_misc_param(const char* param_val, MYSQL* connection) {
    return get_param_simple(param_val, "misc", "param", "val", connection);
}

int get_db_utf8_names() {
    if (db_utf8_names == -1) {
        const db_phase phase;
        // The session preparation settles the flag; the connection has no other use.
        if (MYSQL* connection = db_connect_or_report())
            loaded_mysql_client().close(connection);
    }
    return db_utf8_names;
}

} // namespace tarvo
