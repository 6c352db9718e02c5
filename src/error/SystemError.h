// tarvo::SystemError: a failed operating-system call, named by the operation that failed.
//
// Throw it right after the failing call with the default error number, so that errno is
// read before anything else can change it; a thrower that must clean up first saves errno
// and passes it. what() gives "operation: system text" (just the system text when the
// operation is empty), composed once on first use, and never throws.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvo {

class SystemError : public std::runtime_error {
public:
    // An error number of 0 means "take errno now".
    explicit SystemError(const std::string& operation, int code = 0);
    ~SystemError() override;

    const char* what() const noexcept override;
    int code() const noexcept { return m_code; }

private:
    int m_code;
    mutable std::string m_message;
};

} // namespace tarvo
