// Connections to the configuration database, as its administrator.
//
// db_connect_admin() loads the MySQL client library on first use (db/mysql_client.h), reads
// the password from the first line of the credentials file (at most 99 characters; the line
// end, a line feed or a carriage return and a line feed, dropped) and connects, with the
// fixed connect, read and write timeouts, so that a server that never answers is given up,
// and within one bound on the whole phase (db/db_phase.h), so that one that answers too
// slowly is given up as well.
// db_connect_session() does that and prepares the session: foreign-key checks off, then, on
// servers newer than 4.0, the character set chosen by the misc setting mysql41_compatible
// (utf8mb4 where the server knows it, utf8 on older servers, or binary). db_connect() and
// db_connect_admin_checked() return null where their inner function left an error on the
// connection. The caller owns a returned connection and ends it with mysql_close() of the
// loaded library.
//
// db_utf8_names records the character set of the last prepared session: -1 undecided,
// 0 binary (or a 3.x or 4.0 server), 1 utf8 or utf8mb4.
//
// db_credentials_failed() tells whether the last connect failed on the credentials file:
// then no connection was tried, and the message names the file and says all of its problem.
//
// DIAGNOSTICS: nothing is printed and nothing thrown. A failure writes its message into the
// caller's buffer (cut to size, always terminated): "Unable to load the MySQL client
// library", "Unable to open admin password file: PATH: reason" (also for a path that is no
// regular file, refused without waiting on it), "Unable to read admin password file: PATH:
// reason" (also for an empty file, and for an empty first line: nothing connects without a
// password), "Unable to initialize MySQL connection structure", "Unable to set the MySQL
// connection timeouts", "Unable to connect to Tarvo Database", or for a session step
// "DB error (step) N: text". A step that failed without a server error leaves "DB error
// (step): unknown error" and a usable connection. After a failure errno holds the system
// error that caused it, or 0 where none did (a server's refusal, a file that is no regular
// file, is empty or has an empty first line, a library that cannot be loaded).
#pragma once

#include <cstddef>
#include <mysql.h>

namespace tarvo {

extern int db_utf8_names;

MYSQL* db_connect_admin(char* message, std::size_t size);
bool db_credentials_failed();
MYSQL* db_connect_admin_checked(char* message, std::size_t size);
MYSQL* db_connect_session(char* message, std::size_t size);
MYSQL* db_connect(char* message, std::size_t size);

} // namespace tarvo
