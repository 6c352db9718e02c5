/*
 * Composes the what() text lazily from the operation and the error number, caching it in
 * m_message.
 */
#include "error/SystemError.h"

#include <cerrno>
#include <cstring>

namespace tarvo {

SystemError::SystemError(const std::string& operation, int code)
    : std::runtime_error(operation)
    , m_code(code != 0 ? code : errno) {}

SystemError::~SystemError() = default;

const char* SystemError::what() const noexcept {
    if (!m_message.empty())
        return m_message.c_str();
    // If composing runs out of memory, what() returns the bare operation and stays noexcept;
    // m_message stays empty, so the next call tries again.
    try {
        std::string message = std::runtime_error::what();
        if (!message.empty())
            message += ": ";
        message += std::strerror(m_code);
        m_message.swap(message);
        return m_message.c_str();
    } catch (...) {
        return std::runtime_error::what();
    }
}

} // namespace tarvo
