/*
 * Writes diagnostics. diag_report() and diag_vreport() format a message into a heap buffer grown
 * to fit and add a line for the errno seen on entry. They then hand the message to diag_emit(),
 * which writes it to stderr and then stdout, prefixed with the program's base name when
 * diag_program_path is set. diag_emit() passes it on to the observer registered by
 * diag_set_observer(), and exits when the status is nonzero. Unless it exits, errno is left as it
 * was on entry.
 */
#include "db/diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libgen.h>

namespace tarvo {

// Set by the host program; while it is null, messages carry no prefix.
const char* diag_program_path = nullptr;

namespace {

const std::size_t initialMessageSize = 4096;

diag_observer current_observer = nullptr;
void* observer_context = nullptr;

void write_diagnostic(std::FILE* stream, const char* prefix, const char* message) {
    if (prefix)
        std::fprintf(stream, "%s: ", prefix);
    std::fputs(message, stream);
    const std::size_t length = std::strlen(message);
    // Adds a line end only where the message lacks one, so an empty message still prints as one
    // line.
    if (length == 0 || message[length - 1] != '\n')
        std::fputc('\n', stream);
    std::fflush(stream);
}

// Appends the errno line right below the message (a message that ends its own line gets no
// blank line before it), growing the buffer for it; without memory the line is cut.
char* append_system_error(char* message, std::size_t& size, int error) {
    const std::size_t length = std::strlen(message);
    const char* lineBreak = length > 0 && message[length - 1] == '\n' ? "" : "\n";
    const char* text = std::strerror(error);
    // A first snprintf with no buffer measures the suffix: a 20-byte message and a 31-character
    // suffix, line break included, need 52 bytes with the terminator.
    const int suffix = std::snprintf(nullptr, 0, "%sSystem error %d: %s", lineBreak, error, text);
    if (suffix > 0 && length + static_cast<std::size_t>(suffix) + 1 > size) {
        const std::size_t needed = length + static_cast<std::size_t>(suffix) + 1;
        if (char* grown = static_cast<char*>(std::realloc(message, needed))) {
            message = grown;
            size = needed;
        }
    }
    // If realloc failed, snprintf cuts the line at the old size and still terminates it.
    std::snprintf(message + length, size - length, "%sSystem error %d: %s", lineBreak, error, text);
    return message;
}

} // namespace

void diag_emit(const char* message, int exit_status) {
    const int saved_errno = errno;
    // POSIX basename may write into its argument, which belongs to the host program.
    char* path = diag_program_path ? strdup(diag_program_path) : nullptr;
    const char* prefix = path ? basename(path) : nullptr;
    write_diagnostic(stderr, prefix, message);
    write_diagnostic(stdout, prefix, message);
    std::free(path);
    // The observer runs after both streams are written and before any exit, so it also sees
    // messages that end the program.
    if (current_observer)
        current_observer(message, observer_context);
    if (exit_status != 0)
        std::exit(exit_status);
    errno = saved_errno;
}

void diag_set_observer(diag_observer observer, void* context) {
    current_observer = observer;
    observer_context = context;
}

void diag_vreport(int exit_status, const char* format, va_list arguments) {
    const int saved_errno = errno;
    std::size_t size = initialMessageSize;
    char* message = static_cast<char*>(std::malloc(size));
    if (!message) {
        diag_emit("Can't allocate memory for error message", exit_status);
        errno = saved_errno;
        return;
    }
    va_list retry;
    // The first vsnprintf uses up arguments, so a second pass needs this fresh copy.
    va_copy(retry, arguments);
    // The caller started the list; the analyzer loses track of it across va_copy.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int needed = std::vsnprintf(message, size, format, arguments);
    // A formatting error leaves an empty message, which is still emitted, with the errno line when
    // there is one.
    if (needed < 0) {
        message[0] = '\0';
    } else if (static_cast<std::size_t>(needed) >= size) {
        // needed excludes the terminator, hence the added one; if realloc fails, the cut first
        // result is kept.
        if (char* grown = static_cast<char*>(std::realloc(message, needed + 1u))) {
            message = grown;
            size = needed + 1u;
            std::vsnprintf(message, size, format, retry);
        }
    }
    va_end(retry);
    // Uses errno as saved on entry, before the allocation and formatting above could change it.
    if (saved_errno != 0)
        message = append_system_error(message, size, saved_errno);
    diag_emit(message, exit_status);
    std::free(message);
    errno = saved_errno;
}

void diag_report(int exit_status, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    diag_vreport(exit_status, format, arguments);
    va_end(arguments);
}

} // namespace tarvo
