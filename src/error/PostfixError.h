// Failures of Postfix table maintenance. PostfixConfigurationError carries what postmap
// said on its standard error, unchanged, or "unknown error" when it said nothing.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvo::mail::postfix {

class PostfixError : public std::runtime_error {
public:
    explicit PostfixError(const std::string& message);
    ~PostfixError() override;
};

class PostfixConfigurationError : public PostfixError {
public:
    explicit PostfixConfigurationError(const std::string& message);
    ~PostfixConfigurationError() override;
};

} // namespace tarvo::mail::postfix
