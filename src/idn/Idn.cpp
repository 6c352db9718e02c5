/*
 * Wraps Libidn's conversions: each call fills malloc'd output that convert() frees, and
 * emailToAscii() converts only the domain.
 */
#include "idn/Idn.h"

#include "error/IdnaError.h"

#include <cstdlib>
#include <idna.h>
#include <memory>
#include <new>

namespace tarvo::idn {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

template <typename Convert>
std::string convert(Convert libraryCall, const std::string& input) {
    char* output = nullptr;
    // Flags 0 are Libidn's defaults. The output is owned before the return code is checked, so
    // output left by a failed call is still freed.
    const int rc = libraryCall(input.c_str(), &output, 0);
    std::unique_ptr<char, FreeDeleter> owned(output);
    if (rc != IDNA_SUCCESS)
        throw IdnaError(rc);
    if (!owned)
        throw std::bad_alloc();
    return owned.get();
}

} // namespace

std::string toAscii(const std::string& domain) {
    return convert(idna_to_ascii_8z, domain);
}

std::string toUnicode(const std::string& domain) {
    return convert(idna_to_unicode_8z8z, domain);
}

std::string emailToAscii(const std::string& address) {
    const std::string::size_type at = address.find('@');
    if (at == std::string::npos)
        return address;
    // Only the text after the first @ is converted; an address ending in @ hands the empty string
    // to toAscii().
    const std::string domain = toAscii(address.substr(at + 1));
    return address.substr(0, at + 1) + domain;
}

} // namespace tarvo::idn
