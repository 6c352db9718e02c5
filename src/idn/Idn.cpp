#include "idn/Idn.h"

#include "error/IdnaError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <idna.h>
#include <memory>
#include <new>
#include <vector>

namespace tarvo::idn {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

template <typename Convert>
std::string convert(Convert libraryCall, const std::string& input) {
    char* output = nullptr;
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
    const std::string domain = toAscii(address.substr(at + 1));
    return address.substr(0, at + 1) + domain;
}

bool isValidAceLabel(const std::string& label) {
    // The label is ASCII, so its code points are its bytes; the decoded name is never longer.
    std::vector<std::uint32_t> codePoints;
    for (const unsigned char c : label)
        codePoints.push_back(c);
    std::vector<std::uint32_t> decoded(label.size() + 1);
    std::size_t decodedLength = decoded.size();
    return idna_to_unicode_44i(codePoints.data(), codePoints.size(), decoded.data(), &decodedLength,
                               0) == IDNA_SUCCESS;
}

} // namespace tarvo::idn
