// Diagnostics of the database layer in the tests: how one appears on each standard stream
// (the message, a line "System error N: text" right below it when errno was N at the
// report, and one final line feed).
#pragma once

#include <string>

namespace testing_support {

std::string expectedDiagnostic(const std::string& message, int error = 0);

} // namespace testing_support
