// Diagnostics of the database layer: one message, written whole on standard error and
// again on standard output, each copy ending in exactly one line feed.
//
// diag_report(exit_status, format, ...) formats the message (of any length) and, when
// errno was set at the call, adds a line "System error N: text" for it right below the
// message's last line. The caller sees to it that errno then holds the cause of the failure
// it reports, or 0. diag_vreport()
// takes the arguments as a list. diag_emit(message, exit_status) writes a finished
// message. A non-zero exit_status ends the process with it once the message is out.
// All three leave errno as they found it.
//
// diag_program_path, when a host program sets it, puts the program's base name and ": "
// in front of every message.
//
// diag_set_observer(observer, context) has every message, once written, handed to the
// observer as well (as given, without the prefix), for a host program that
// keeps the diagnostics of a failure, say for its log; null stops that. The observer must
// not throw.
//
// DIAGNOSTICS: without memory for the message, "Can't allocate memory for error message"
// is written instead.
#pragma once

#include <cstdarg>

namespace tarvo {

extern const char* diag_program_path;

void diag_report(int exit_status, const char* format, ...) __attribute__((format(printf, 2, 3)));
void diag_vreport(int exit_status, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
void diag_emit(const char* message, int exit_status);

using diag_observer = void (*)(const char* message, void* context) noexcept;
void diag_set_observer(diag_observer observer, void* context);

} // namespace tarvo
