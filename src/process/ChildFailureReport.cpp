/*
 * The parent's side of the child's failure report. append() cuts the incoming bytes into NUL-ended
 * records, keeping an unfinished tail in m_pending across calls, so a record split over several
 * reads comes out whole. raise() is called once at end of stream: it takes the tail as a last
 * record, reads the tagged fields (a later record of the same tag replaces an earlier one), echoes
 * untagged records, and throws the exception named by the type record.
 */
#include "process/ChildFailureReport.h"

#include "error/SystemError.h"

#include <boost/lexical_cast.hpp>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace tarvo::process {

void ChildFailureReport::append(const char* data, std::size_t size) {
    const char* end = data + size;
    while (data != end) {
        const char* nul = static_cast<const char*>(std::memchr(data, '\0', end - data));
        if (!nul) {
            m_pending.append(data, end);
            return;
        }
        m_pending.append(data, nul);
        // The string is cleared after the move so that the next record starts empty.
        m_records.push_back(std::move(m_pending));
        m_pending.clear();
        data = nul + 1;
    }
}

void ChildFailureReport::raise() {
    // A tail without its NUL, from a report cut short, still counts as a record.
    if (!m_pending.empty()) {
        m_records.push_back(std::move(m_pending));
        m_pending.clear();
    }

    std::string type;
    std::string message;
    std::string operation;
    int code = 0;
    for (const std::string& record : m_records) {
        // substr stops at the record's end, so a record shorter than four bytes matches no tag and
        // is echoed.
        const std::string tag = record.substr(0, reportFormat::tagLength);
        const std::string rest =
            record.size() > reportFormat::tagLength ? record.substr(reportFormat::tagLength) : "";
        if (tag == reportFormat::typeTag) {
            type = rest;
        } else if (tag == reportFormat::messageTag) {
            message = rest;
        } else if (tag == reportFormat::operationTag) {
            operation = rest;
        } else if (tag == reportFormat::codeTag) {
            try {
                code = boost::lexical_cast<int>(rest);
            } catch (const boost::bad_lexical_cast&) {
                // An error number that does not parse still leaves a code: EINVAL.
                code = EINVAL;
            }
        } else {
            std::clog << "child output: " << record << std::endl;
        }
    }
    m_records.clear();

    // No type record means no report; any records were only echoed.
    if (type.empty())
        return;
    if (message.empty() && !operation.empty())
        message = SystemError(operation, code).what();
    if (message.empty())
        message = "an error in child process";
    if (type == reportFormat::systemErrorClass)
        throw SystemError(message, code);
    if (type == reportFormat::runtimeErrorClass)
        throw std::runtime_error(message);
    // std::exception carries no text, so the message is dropped here.
    if (type == reportFormat::exceptionClass)
        throw std::exception();
    throw std::bad_exception();
}

} // namespace tarvo::process
