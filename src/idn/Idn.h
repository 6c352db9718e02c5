// Conversion of internationalised domain names between UTF-8 and their ASCII form, through
// GNU Libidn with its default flags. Failures of the library throw tarvo::idn::IdnaError
// with its return code; a success without output throws std::bad_alloc.
#pragma once

#include <string>

namespace tarvo::idn {

std::string toAscii(const std::string& domain);
// Library interface that vantrel itself does not call; tests/idn/IdnTest.cpp uses it.
std::string toUnicode(const std::string& domain);

// Converts the domain after the first "@"; the local part is kept as it is, and an address
// without "@" comes back unchanged.
std::string emailToAscii(const std::string& address);

} // namespace tarvo::idn
