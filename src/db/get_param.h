// Single configuration values: one query, the first row, one column, copied into
// param_value_buffer, which every lookup overwrites (copy the value before the next one).
//
// get_param_by_query(query, connection, column) returns the buffer holding the value, cut
// to 4095 bytes; the empty text when there is no row or the value is NULL; null on
// failure. param_value_length is the value's whole length as the server sent it: longer
// than the text in the buffer when the value was cut or holds a NUL byte. Without a
// connection it opens one of its own and closes it again, all within one bound; a caller's
// connection is never closed. get_param_query() reads column 0. get_param_simple() looks up "select
// value_column from table where key_column='param_val'", get_misc_param() does so in misc
// (param, val). Key values are never quoted or escaped: one holding a backslash or a quote
// is refused before anything reaches the server.
//
// db_connect_or_report() is db_connect() with its failure reported; get_db_utf8_names()
// returns db_utf8_names, connecting once to settle it while it is undecided.
//
// DIAGNOSTICS: every failure is reported through diag_report() with exit status 0, so the
// process goes on with the null result: the connection failure and "Unable to connect to
// the mysql database" (only the first for a credentials file that cannot be used, without
// a "System error" line: its message holds the system's error text, and no server was
// asked), "Unable to query parameter by query", "Unable to store result of
// parameter query", or the refusal of a key value; then, when the lookup ran out of the
// bound on its phase (db/db_phase.h), "The configuration database did not answer within N
// seconds". errno is cleared before each client call whose failure is reported, and after a
// server's refusal, so a "System error" line shows only where a system call failed.
#pragma once

#include <mysql.h>

namespace tarvo {

const int paramValueBufferSize = 4096;
extern char param_value_buffer[paramValueBufferSize];
extern unsigned long param_value_length;

const char* get_param_by_query(const char* query, MYSQL* connection, int column);
const char* get_param_query(const char* query, MYSQL* connection);
// Library interface that vantrel itself does not call; tests/db/DatabaseLookupTest.cpp uses
// get_misc_param(), which asks get_param_simple().
const char* get_param_simple(const char* param_val, const char* table, const char* key_column,
                             const char* value_column, MYSQL* connection);
const char* get_misc_param(const char* param_val, MYSQL* connection);

MYSQL* db_connect_or_report();
// Library interface that vantrel itself does not call; tests/db/DatabaseSessionTest.cpp
// uses it.
int get_db_utf8_names();

} // namespace tarvo
