#include "process/ChildFailureReport.h"

#include "error/SystemError.h"
#include "process/Syscall.h"

#include <boost/lexical_cast.hpp>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace tarvo::process {

namespace {

constexpr std::size_t tagLength = 4;

void writeAll(int fd, const char* data, std::size_t size) noexcept {
    // A short write is left as it is: the parent then sees a partial report.
    retryOnEintr([&] { return ::write(fd, data, size); });
}

void writeRecord(int fd, const char* tag, const char* text) noexcept {
    writeAll(fd, tag, tagLength);
    writeAll(fd, text, std::strlen(text) + 1);
}

// "EC: " and the number in decimal, without snprintf, which is not async-signal-safe.
void writeCodeRecord(int fd, int code) noexcept {
    char digits[16];
    char* start = digits + sizeof digits;
    *--start = '\0';
    long long value = code;
    const bool negative = value < 0;
    if (negative)
        value = -value;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
        *--start = '-';
    writeRecord(fd, "EC: ", start);
}

} // namespace

void writeException(int fd, const char* excClassName, const char* msg) noexcept {
    assert(excClassName && msg);
    if (fd < 0)
        return;
    writeRecord(fd, "ET: ", excClassName);
    writeRecord(fd, "EM: ", msg);
}

void writeExceptionAndExit(int fd, const char* excClassName, const char* msg, int code) noexcept {
    writeException(fd, excClassName, msg);
    if (fd >= 0)
        writeCodeRecord(fd, code);
    // _exit: the child must not run the parent's exit handlers or flush its buffers again.
    ::_exit(CHILD_SYSTEM_ERROR);
}

void writeSystemErrorAndExit(int fd, const char* operation, int code) noexcept {
    if (fd >= 0) {
        writeRecord(fd, "ET: ", "SystemError");
        writeRecord(fd, "EO: ", operation);
        writeCodeRecord(fd, code);
    }
    ::_exit(CHILD_SYSTEM_ERROR);
}

void ChildFailureReport::append(const char* data, std::size_t size) {
    const char* end = data + size;
    while (data != end) {
        const char* nul = static_cast<const char*>(std::memchr(data, '\0', end - data));
        if (!nul) {
            m_pending.append(data, end);
            return;
        }
        m_pending.append(data, nul);
        m_records.push_back(std::move(m_pending));
        m_pending.clear();
        data = nul + 1;
    }
}

void ChildFailureReport::raise() {
    if (!m_pending.empty()) {
        m_records.push_back(std::move(m_pending));
        m_pending.clear();
    }

    std::string type;
    std::string message;
    std::string operation;
    int code = 0;
    for (const std::string& record : m_records) {
        const std::string tag = record.substr(0, tagLength);
        const std::string rest = record.size() > tagLength ? record.substr(tagLength) : "";
        if (tag == "ET: ") {
            type = rest;
        } else if (tag == "EM: ") {
            message = rest;
        } else if (tag == "EO: ") {
            operation = rest;
        } else if (tag == "EC: ") {
            try {
                code = boost::lexical_cast<int>(rest);
            } catch (const boost::bad_lexical_cast&) {
                code = EINVAL;
            }
        } else {
            std::clog << "child output: " << record << std::endl;
        }
    }
    m_records.clear();

    if (type.empty())
        return;
    if (message.empty() && !operation.empty())
        message = SystemError(operation, code).what();
    if (message.empty())
        message = "an error in child process";
    if (type == "SystemError")
        throw SystemError(message, code);
    if (type == "std::runtime_error")
        throw std::runtime_error(message);
    if (type == "std::exception")
        throw std::exception();
    throw std::bad_exception();
}

} // namespace tarvo::process
