// Hands a record to the mail log's daemon at the local log socket config::logSocket: as one
// datagram, or, where that socket is a stream socket (as some daemons offer), on a
// connection of its own, ended by a NUL as syslog(3) ends it there.
//
// A record that the socket does not take at once (no socket, no daemon listening, its queue
// or backlog full) is dropped: sendToLog() never blocks, never throws and leaves errno as it
// found it. (syslog(3) is not used: it waits while the daemon's queue or backlog is full,
// and with LOG_CONS writes to the console.)
#pragma once

#include <cstddef>

namespace tarvo::mail::postfix {

// `record` holds `length` bytes and a NUL after them.
void sendToLog(const char* record, std::size_t length) noexcept;

} // namespace tarvo::mail::postfix
