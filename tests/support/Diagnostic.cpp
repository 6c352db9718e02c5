/*
 * Builds the exact text a diagnostic is expected to print: ("no table", 2) gives "no table\nSystem
 * error 2: " followed by strerror(2) and "\n".
 */
#include "support/Diagnostic.h"

#include <cstring>

namespace testing_support {

std::string expectedDiagnostic(const std::string& message, int error) {
    std::string text = message;
    if (error != 0) {
        if (text.empty() || text.back() != '\n')
            text += '\n';
        text += "System error " + std::to_string(error) + ": " + std::strerror(error);
    }
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

} // namespace testing_support
