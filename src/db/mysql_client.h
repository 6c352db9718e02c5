// The MySQL client library, opened with dlopen() when the database is first needed rather
// than linked: it pulls in the TLS and compression libraries, and a run with the address on
// the command line should not load any of them. The headers are still the library's own, so
// every function keeps its declared type.
//
// mysql_client() loads config::mysqlClientLibrary at its first successful call and returns
// the functions the database layer uses; later calls return the same table, and so does
// loaded_mysql_client() once a connection exists.
// mysql_client_load() loads the library of any soname into a table of the caller's (the
// library stays loaded for the life of the process). client_errno() tells what of errno a
// failed client call can blame on the system.
//
// DIAGNOSTICS: nothing is printed and nothing thrown. A library that cannot be loaded, or
// that lacks one of the functions, gives null (false) and "Unable to load the MySQL client
// library SONAME: " with the loader's reason in the caller's buffer (cut to size, always
// terminated); errno is then 0, since the loader's reason is the whole story.
#pragma once

#include <cstddef>
#include <mysql.h>

namespace tarvo {

struct MysqlClient {
    decltype(&::mysql_init) init;
    decltype(&::mysql_options) options;
    decltype(&::mysql_real_connect) real_connect;
    decltype(&::mysql_query) query;
    decltype(&::mysql_store_result) store_result;
    decltype(&::mysql_fetch_row) fetch_row;
    decltype(&::mysql_fetch_lengths) fetch_lengths;
    decltype(&::mysql_num_fields) num_fields;
    decltype(&::mysql_free_result) free_result;
    decltype(&::mysql_errno) error_number;
    decltype(&::mysql_error) error_text;
    decltype(&::mysql_close) close;
};

bool mysql_client_load(MysqlClient& client, const char* soname, char* message, std::size_t size);
const MysqlClient* mysql_client(char* message, std::size_t size);
// The table that mysql_client() loaded, for code that holds a connection made with it.
const MysqlClient& loaded_mysql_client();

// After a failed call on the connection, the errno that it can honestly blame on the system:
// only a client-side failure (error numbers from 2000: a socket that cannot be reached, a
// read that timed out) has one. A server's refusal has none, though the library's
// non-blocking reads and writes leave EAGAIN or EOPNOTSUPP behind all the same; and EAGAIN
// is never the cause, since the library waits on it (one left behind is from a step that
// went on, such as a connect retried until its limit). 0 where there is none.
int client_errno(const MysqlClient& mysql, MYSQL* connection);

} // namespace tarvo
