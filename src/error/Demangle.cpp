/*
 * Demangles one name through abi::__cxa_demangle, whose malloc'd result std::free releases.
 */
#include "error/Demangle.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace tarvo {

std::string demangled(const char* name) {
    std::size_t length = 0;
    int status = -1;
    const std::unique_ptr<char, decltype(&std::free)> result(
        abi::__cxa_demangle(name, nullptr, &length, &status), &std::free);
    // Any nonzero status returns the input unchanged.
    return status == 0 && result ? std::string(result.get()) : std::string(name);
}

} // namespace tarvo
