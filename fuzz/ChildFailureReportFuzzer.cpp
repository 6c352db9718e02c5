// Feeds any byte stream to the parent's reader of a child failure report, split into reads
// wherever the input says, and checks what comes out against a plain reading of the whole
// stream at once: the same exception (type, message, error number) and the same echo of
// untagged records. Anything else raised, a difference, or a crash is a finding.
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

std::ostringstream echoed;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

template <typename Feed>
Outcome readReport(Feed feed) {
    echoed.str("");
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
    outcome.echo = echoed.str();
    return outcome;
}

// The records of the stream as the report format defines them, read in one piece.
std::vector<std::string> records(const std::string& stream) {
    std::vector<std::string> result;
    std::string::size_type start = 0;
    for (std::string::size_type nul; (nul = stream.find('\0', start)) != std::string::npos;) {
        result.push_back(stream.substr(start, nul - start));
        start = nul + 1;
    }
    if (start < stream.size())
        result.push_back(stream.substr(start));
    return result;
}

// A decimal integer with an optional sign and nothing else, within int.
bool parseCode(const std::string& text, int& code) {
    std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (text[0] == '-')
        value = -value;
    if (value > 2147483647LL)
        return false;
    code = static_cast<int>(value);
    return true;
}

Outcome expectedOutcome(const std::string& stream) {
    std::string type;
    std::string message;
    std::string operation;
    int code = 0;
    std::string echo;
    for (const std::string& record : records(stream)) {
        const std::string tag = record.substr(0, 4);
        const std::string rest = record.size() > 4 ? record.substr(4) : "";
        if (tag == "ET: ")
            type = rest;
        else if (tag == "EM: ")
            message = rest;
        else if (tag == "EO: ")
            operation = rest;
        else if (tag == "EC: ")
            code = parseCode(rest, code) ? code : EINVAL;
        else
            echo += "child output: " + record + "\n";
    }
    if (type.empty())
        return {"", "", 0, echo};
    // A failed call of the child's own: the text a SystemError for it would have had.
    if (message.empty() && !operation.empty())
        message = tarvo::SystemError(operation, code != 0 ? code : parentErrno).what();
    if (message.empty())
        message = "an error in child process";
    if (type == "SystemError") {
        const tarvo::SystemError error(message, code != 0 ? code : parentErrno);
        return {type, error.what(), error.code(), echo};
    }
    if (type == "std::runtime_error")
        return {type, message, 0, echo};
    if (type == "std::exception")
        return {type, "", 0, echo};
    return {"std::bad_exception", "", 0, echo};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::clog.rdbuf(echoed.rdbuf());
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
    if (!(whole == expectedOutcome(std::string(stream, length))))
        finding("the report differs from the records of the stream");
    return 0;
}
