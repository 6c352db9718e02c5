#include "error/PostfixError.h"

namespace tarvo::mail::postfix {

// Out-of-line destructors anchor the vtables and type information in one object file.
PostfixError::PostfixError(const std::string& message, const std::string& cause)
    : std::runtime_error(message)
    , m_cause(std::make_shared<const std::string>(cause)) {}
PostfixError::~PostfixError() = default;

PostfixConfigurationError::PostfixConfigurationError(const std::string& message,
                                                     const std::string& cause)
    : PostfixError(message, cause) {}
PostfixConfigurationError::~PostfixConfigurationError() = default;

} // namespace tarvo::mail::postfix
