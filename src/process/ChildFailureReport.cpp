#include "process/ChildFailureReport.h"

#include "error/SystemError.h"

#include <boost/lexical_cast.hpp>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace tarvo::process {

namespace {

constexpr std::size_t tagLength = 4;

} // namespace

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
