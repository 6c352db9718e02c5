// The records of vantrel in the mail log, in the format that syslog(3) gives them on a
// local socket and the Postfix programs use: "<PRI>Mmm dd hh:mm:ss vantrel[PID]: text",
// facility mail, at most logRecordSize bytes with the NUL that ends a record on a stream.
//
// formLogRecord() writes one into a buffer of logRecordSize bytes: control characters
// become spaces, so that a record is one line, and the blanks at its end are dropped; a
// text longer than the room is cut at the end. logTextRoom() is that room for a priority.
//
// failureText() is the text of a failure's record: its cause, then its details. Where both
// do not fit in the room, the details lose their middle, marked " [...] "; the cause loses
// its middle only where it does not fit alone.
//
// formLogRecord() and logTextRoom() never throw and use no memory of the heap;
// failureText() throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::mail::postfix {

// Room for a header and a failure report of a few lines; what a classic syslog daemon keeps
// of a line.
inline constexpr std::size_t logRecordSize = 2048;

std::size_t formLogRecord(char (&record)[logRecordSize], int priority,
                          std::string_view text) noexcept;
std::size_t logTextRoom(int priority) noexcept;

std::string failureText(std::string_view cause, std::string_view details, std::size_t room);

} // namespace tarvo::mail::postfix
