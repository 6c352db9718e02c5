// Feeds any byte stream to the parent's reader of a child failure report, split into reads
// wherever the input says, and checks properties of what comes out:
// - splitting the stream never changes the result (the exception, its text and error
//   number, and the echo of untagged records);
// - only the documented exception classes come out, and a tarvo::SystemError names its
//   operation: a text before ": " and the system's text for its error number;
// - a stream with no "ET: " anywhere raises nothing;
// - what is echoed is lines of "child output: " and a record;
// - nothing crashes.
// Anything else is a finding.
//
// Input: byte 0 holds the number of extra splits (0 to 15); the next that many bytes are
// the sizes of the reads; everything after them is the stream, whose rest forms the last
// read.
#include "error/SystemError.h"
#include "process/ChildFailureReport.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Whatever raise() gave, reduced to comparable text.
struct Outcome {
    std::string type; // empty: raise() returned normally
    std::string message;
    int code = 0;
    std::string echo; // what went to std::clog

    bool operator==(const Outcome& other) const {
        return type == other.type && message == other.message && code == other.code &&
               echo == other.echo;
    }
};

// A parent errno that a report with error number 0 must pick up.
constexpr int parentErrno = EXDEV;

// What the report echoed on standard log; made on first use, not by static initialisation.
std::ostringstream& echoed() {
    static std::ostringstream stream;
    return stream;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

template <typename Feed>
Outcome readReport(Feed feed) {
    echoed().str("");
    tarvo::process::ChildFailureReport report;
    feed(report);
    Outcome outcome;
    try {
        errno = parentErrno;
        report.raise();
    } catch (const tarvo::SystemError& e) {
        outcome = {"SystemError", e.what(), e.code(), ""};
    } catch (const std::exception& e) {
        // Only these exact classes are documented; a subclass (std::out_of_range from a
        // substring, a cast failure, std::bad_alloc) would be a leak of the implementation.
        const std::type_info& type = typeid(e);
        if (type == typeid(std::runtime_error))
            outcome = {"std::runtime_error", e.what(), 0, ""};
        else if (type == typeid(std::bad_exception))
            outcome = {"std::bad_exception", "", 0, ""};
        else if (type == typeid(std::exception))
            outcome = {"std::exception", "", 0, ""};
        else
            finding(type.name());
    }
    outcome.echo = echoed().str();
    return outcome;
}

// The properties that hold for any outcome of any stream.
void checkOutcome(const std::string& stream, const Outcome& outcome) {
    if (outcome.type == "SystemError") {
        const std::string system = std::string(": ") + std::strerror(outcome.code);
        const std::string& text = outcome.message;
        if (text.size() <= system.size() ||
            text.compare(text.size() - system.size(), system.size(), system) != 0)
            finding("a SystemError that does not name its operation");
    }
    if (!outcome.type.empty() && stream.find("ET: ") == std::string::npos)
        finding("a failure raised without a type record");
    const std::string& echo = outcome.echo;
    if (!echo.empty() && (echo.compare(0, 14, "child output: ") != 0 || echo.back() != '\n'))
        finding("an echo that is not lines of child output");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::clog.rdbuf(echoed().rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t splits = data[0] % 16;
    if (size < 1 + splits)
        return 0;
    const std::uint8_t* readSizes = data + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1 + splits);
    const std::size_t length = size - 1 - splits;

    const Outcome split = readReport([&](tarvo::process::ChildFailureReport& report) {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < splits; ++i) {
            const std::size_t piece = std::min<std::size_t>(readSizes[i], length - offset);
            report.append(stream + offset, piece);
            offset += piece;
        }
        report.append(stream + offset, length - offset);
    });
    const Outcome whole = readReport(
        [&](tarvo::process::ChildFailureReport& report) { report.append(stream, length); });
    if (!(split == whole))
        finding("the report depends on how the stream was split");
    checkOutcome(std::string(stream, length), whole);
    return 0;
}
