// How a child that fails between fork and exec tells its parent why, and the parent's
// reading of it.
//
// The child writes records to the close-on-exec control pipe, each a text and a NUL:
// "ET: " and the exception class, "EM: " and its message, and for a tarvo::SystemError
// "EC: " and its error number; then it leaves with status 67 (SystemError), 66 (another
// std::exception) or 65 (anything else). The parent reads the pipe to its end: end of file
// without a report means that exec succeeded.
//
// A failed call of the child itself is sent as "EO: " and the operation in place of the
// message: the child may not call strerror, so the parent composes the text that a
// tarvo::SystemError thrown there would have had, the operation, ": " and the system's text.
// The format is defined here once; the writers are the child's (LaunchChild.h), the reader
// below is the parent's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvo::process {

enum ChildFailureStatus : int {
    CHILD_UNKNOWN_FAILURE = 65,
    CHILD_EXCEPTION = 66,
    CHILD_SYSTEM_ERROR = 67,
};

namespace reportFormat {

inline constexpr std::size_t tagLength = 4;
inline constexpr char typeTag[] = "ET: ";
inline constexpr char messageTag[] = "EM: ";
inline constexpr char operationTag[] = "EO: ";
inline constexpr char codeTag[] = "EC: ";
static_assert(sizeof typeTag - 1 == tagLength && sizeof messageTag - 1 == tagLength &&
                  sizeof operationTag - 1 == tagLength && sizeof codeTag - 1 == tagLength,
              "the reader splits a record after tagLength bytes");

// The classes the parent raises again; any other name becomes std::bad_exception.
inline constexpr char systemErrorClass[] = "SystemError";
inline constexpr char runtimeErrorClass[] = "std::runtime_error";
inline constexpr char exceptionClass[] = "std::exception";

} // namespace reportFormat

// Collects the bytes as they arrive, split anywhere, and turns the records into the
// exception the child caught. Records without a known tag are echoed on std::clog after
// "child output: ".
class ChildFailureReport {
public:
    void append(const char* data, std::size_t size);
    // End of the stream: returns normally when there is no report, raises the child's
    // failure otherwise (tarvo::SystemError, std::runtime_error, std::exception, or
    // std::bad_exception for an unknown class).
    void raise();

private:
    std::string m_pending;
    std::vector<std::string> m_records;
};

} // namespace tarvo::process
