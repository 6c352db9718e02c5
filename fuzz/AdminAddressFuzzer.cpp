// Takes any bytes as the administrator's address given on the command line (up to the
// first NUL: an argument cannot hold one) and runs it through the domain conversion, the
// six alias records and their data provider, the way a pipe would call it. Either the
// address is refused (IdnaError from the conversion, std::invalid_argument for a line feed,
// std::bad_alloc), or postmap would get exactly six lines, each an alias name, one space
// and the whole converted address. Anything else is a finding.
#include "error/IdnaError.h"
#include "idn/Idn.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const aliasNames[] = {"mailer-daemon", "postmaster",   "root",
                                  "anonymous",     "drweb-daemon", "mailman"};
constexpr std::size_t aliasCount = sizeof aliasNames / sizeof aliasNames[0];

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// The conversion keeps everything up to and including the first "@".
void checkConversion(const std::string& argument, const std::string& address) {
    const std::string::size_type at = argument.find('@');
    if (at == std::string::npos) {
        if (address != argument)
            finding("an address without \"@\" was changed");
    } else if (address.compare(0, at + 1, argument, 0, at + 1) != 0) {
        finding("the local part was changed");
    }
}

// What the pipe writes to postmap: the provider's buffers, emptied before each call, until
// it says that the last record is in.
std::string feed(tarvo::process::DataProvider provider) {
    std::string fed;
    std::vector<char> buffer;
    for (std::size_t calls = 1;; ++calls) {
        buffer.clear();
        const bool more = provider(buffer);
        fed.append(buffer.begin(), buffer.end());
        if (more != (calls < aliasCount))
            finding("the provider did not end with the sixth record");
        if (!more)
            return fed;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string argument(text, strnlen(text, size));

    std::string address;
    tarvo::mail::postfix::AliasList aliases;
    try {
        address = tarvo::idn::emailToAscii(argument);
        checkConversion(argument, address);
        aliases = tarvo::mail::postfix::adminAliases(address);
    } catch (const tarvo::idn::IdnaError&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::invalid_argument&) {
        // Refused for a line feed only, which would split the records.
        if (address.find('\n') == std::string::npos)
            finding("an address without a line feed was refused");
        return 0;
    }
    if (address.find('\n') != std::string::npos)
        finding("an address with a line feed was accepted");

    using Helper = tarvo::mail::postfix::DatabaseHelper;
    const std::string fed = feed(Helper::recordProvider(aliases.cbegin(), aliases.cend()));
    std::string expected;
    for (const char* name : aliasNames)
        expected += std::string(name) + " " + address + "\n";
    if (fed != expected)
        finding("the records are not the six alias lines");
    return 0;
}
