// Drives the database layer's diagnostics with long and odd texts: as "%s" arguments (plain,
// with a precision, with a width), as literal pieces of the format (every "%" doubled: the
// fuzzer's bytes never become conversions of their own), as the program path whose base
// name leads the line, and as a finished message for diag_emit. errno comes from a byte.
// Each of standard error and standard output must then hold exactly the prefix, the whole
// message, the "System error" line right below it when errno was set, and one line feed
// unless the text already ends with one; errno must be as it was.
//
// Input: errno's byte; a mode byte (1: a program path follows, 2: a finished message
// follows instead of format pieces); then texts ended by NUL, and format pieces each led by
// a byte: 0 literal text, 1 "%s", 2 "%.Ns" and 3 "%Ns" (N from the next two bytes), each
// with its argument text, 4 "%%".
#include "db/diag.h"

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t maxArguments = 6;

// Reads the input from the front: single bytes, two-byte numbers, and texts that end at a
// NUL byte or at the end of the input (a C string holds no NUL anyway).
struct Input {
    const char* next;
    const char* end;

    bool empty() const { return next == end; }
    int byte() { return empty() ? 0 : static_cast<unsigned char>(*next++); }
    int number() {
        const int high = byte();
        return high << 8 | byte();
    }
    std::string text() {
        const char* stop = std::find(next, end, '\0');
        std::string result(next, stop);
        next = stop == end ? end : stop + 1;
        return result;
    }
};

// Where the diagnostics land: memory files put on 1 and 2 only around each call, so that
// libFuzzer's own lines stay on the real streams.
int capturedOut = -1;
int capturedErr = -1;
int realOut = -1;
int realErr = -1;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

[[noreturn]] void mismatch(const char* stream, const std::string& got,
                           const std::string& expected) {
    const auto shown = [](const std::string& text) {
        return text.size() <= 200 ? text
                                  : text.substr(0, 100) + "..." + text.substr(text.size() - 100);
    };
    std::fprintf(stderr, "%s (%zu bytes): [%s]\nexpected (%zu bytes): [%s]\n", stream, got.size(),
                 shown(got).c_str(), expected.size(), shown(expected).c_str());
    finding("a stream does not hold the diagnostic");
}

int duplicateAbove2(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy == -1)
        finding("cannot duplicate a standard stream");
    return copy;
}

void putOn(int fd, int target) {
    while (::dup2(fd, target) == -1) {
        if (errno != EINTR)
            finding("cannot redirect a standard stream");
    }
}

std::string takeContents(int fd) {
    std::string text;
    char chunk[8192];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1)
            finding("cannot read the captured output");
        text.append(chunk, static_cast<std::size_t>(n));
    }
    // The offset is shared with 1 or 2: back to the start, or the next text lands after a hole.
    if (::ftruncate(fd, 0) == -1 || ::lseek(fd, 0, SEEK_SET) == -1)
        finding("cannot empty the captured output");
    return text;
}

template <typename Call>
void captured(Call call) {
    std::fflush(stdout);
    std::fflush(stderr);
    putOn(capturedOut, 1);
    putOn(capturedErr, 2);
    call();
    std::fflush(stdout);
    std::fflush(stderr);
    putOn(realOut, 1);
    putOn(realErr, 2);
}

std::string formatted(const std::string& format, const char* const (&a)[maxArguments]) {
    const int length =
        std::snprintf(nullptr, 0, format.c_str(), a[0], a[1], a[2], a[3], a[4], a[5]);
    if (length < 0)
        return "";
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format.c_str(), a[0], a[1], a[2], a[3], a[4], a[5]);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// The text of each copy: "base name: " when a program path is set, the message, a line feed
// unless the message ends with one.
std::string expectedCopy(const char* programPath, const std::string& message) {
    std::string copy;
    if (programPath) {
        std::vector<char> path(programPath, programPath + std::strlen(programPath) + 1);
        copy = std::string(::basename(path.data())) + ": ";
    }
    copy += message;
    if (message.empty() || message.back() != '\n')
        copy += '\n';
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    realOut = duplicateAbove2(1);
    realErr = duplicateAbove2(2);
    // A sanitizer report made while the streams are captured must still be seen. The
    // interface takes the descriptor as a pointer. NOLINTNEXTLINE(performance-no-int-to-ptr)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(realErr)));
    capturedOut = ::memfd_create("diagnostics stdout", MFD_CLOEXEC);
    capturedErr = ::memfd_create("diagnostics stderr", MFD_CLOEXEC);
    if (capturedOut == -1 || capturedErr == -1)
        finding("cannot create the capture files");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size};
    const int error = input.byte();
    const int mode = input.byte();
    const bool hasProgramPath = mode & 1;
    const bool finished = mode & 2;
    const std::string programPath = hasProgramPath ? input.text() : std::string();

    std::string message;
    std::string format;
    std::string texts[maxArguments];
    const char* arguments[maxArguments] = {"", "", "", "", "", ""};
    if (finished) {
        message = input.text();
    } else {
        std::size_t used = 0;
        while (!input.empty()) {
            const int piece = input.byte() % 5;
            if (piece == 0) {
                for (const char c : input.text())
                    format += c == '%' ? "%%" : std::string(1, c);
                continue;
            }
            if (piece == 4 || used == maxArguments) {
                format += "%%";
                continue;
            }
            if (piece == 2)
                format += "%." + std::to_string(input.number() % 5001) + "s";
            else if (piece == 3)
                format += "%" + std::to_string(input.number() % 9001) + "s";
            else
                format += "%s";
            texts[used] = input.text();
            arguments[used] = texts[used].c_str();
            ++used;
        }
        message = formatted(format, arguments);
    }
    // diag_emit writes a finished message as it is; the report adds errno's line right below
    // the message's last line.
    std::string shown = message;
    if (!finished && error != 0) {
        if (shown.empty() || shown.back() != '\n')
            shown += '\n';
        shown += "System error " + std::to_string(error) + ": " + std::strerror(error);
    }

    tarvo::diag_program_path = hasProgramPath ? programPath.c_str() : nullptr;
    int errnoAfter = 0;
    captured([&] {
        errno = error;
        if (finished)
            tarvo::diag_emit(message.c_str(), 0);
        else
            tarvo::diag_report(0, format.c_str(), arguments[0], arguments[1], arguments[2],
                               arguments[3], arguments[4], arguments[5]);
        errnoAfter = errno;
    });
    const std::string out = takeContents(capturedOut);
    const std::string err = takeContents(capturedErr);
    tarvo::diag_program_path = nullptr;

    if (errnoAfter != error)
        finding("errno was changed");
    const std::string expected =
        expectedCopy(hasProgramPath ? programPath.c_str() : nullptr, shown);
    if (err != expected)
        mismatch("standard error", err, expected);
    if (out != expected)
        mismatch("standard output", out, expected);
    return 0;
}
