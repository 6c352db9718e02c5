#include "error/PostfixError.h"

namespace tarvo::mail::postfix {

// Out-of-line destructors anchor the vtables and type information in one object file.
PostfixError::PostfixError(const std::string& message)
    : std::runtime_error(message) {}
PostfixError::~PostfixError() = default;

PostfixConfigurationError::PostfixConfigurationError(const std::string& message)
    : PostfixError(message) {}
PostfixConfigurationError::~PostfixConfigurationError() = default;

} // namespace tarvo::mail::postfix
