// tarvo::idn::IdnaError: a GNU Libidn IDNA call returned a failure code. what() gives the
// fixed text for that code ("Unknown error" for a code the table does not know).
#pragma once

#include <exception>

namespace tarvo::idn {

class IdnaError : public std::exception {
public:
    explicit IdnaError(int code) noexcept
        : m_code(code) {}
    ~IdnaError() override;

    const char* what() const noexcept override;
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace tarvo::idn
