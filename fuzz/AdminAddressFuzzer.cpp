// Takes any bytes as the administrator's address given on the command line (up to the
// first NUL: an argument cannot hold one) and runs it through the check, the domain
// conversion, and the six alias records, formed into the one chunk that postmap gets.
// Either the address is refused (std::invalid_argument from the check, exactly when the
// bytes are not UTF-8 by iconv's judgement, hold a control character or one of the RFC 822
// specials " \ ( ) < > : ;, or an entry of the list begins with "-", "|", "/" or
// ":include:"; IdnaError from the conversion;
// std::bad_alloc), or postmap would get exactly six lines, in one chunk, each an alias name,
// one space and the whole converted address. Anything else is a finding.
#include "error/IdnaError.h"
#include "idn/Idn.h"
#include "utility/AddressCheck.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <new>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char* const aliasNames[] = {"mailer-daemon", "postmaster",   "root",
                                  "anonymous",     "drweb-daemon", "mailman"};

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

// A second opinion on UTF-8, from glibc's converter rather than our own decoder.
bool iconvCallsItUtf8(const std::string& text) {
    static const iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        finding("iconv_open failed");
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in = text;
    std::vector<char> out(4 * text.size() + 4);
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    return iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1);
}

bool hasControlCharacter(const std::string& text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool hasRfc822Special(const std::string& text) {
    return text.find_first_of("\"\\()<>:;") != std::string::npos;
}

// Whether an entry of the comma-separated list would be an option, a command, a file or
// an include for Postfix, judged after its spaces.
bool hasDangerousEntry(const std::string& text) {
    for (std::size_t begin = 0;; ++begin) {
        const std::size_t at = text.find_first_not_of(' ', begin);
        if (at < text.size()) {
            const std::string entry = text.substr(at, 9);
            if (entry[0] == '-' || entry[0] == '|' || entry[0] == '/' ||
                strncasecmp(entry.c_str(), ":include:", 9) == 0)
                return true;
        }
        begin = text.find(',', begin);
        if (begin == std::string::npos)
            return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string argument(text, strnlen(text, size));

    const bool refusable = !iconvCallsItUtf8(argument) || hasControlCharacter(argument) ||
                           hasDangerousEntry(argument) || hasRfc822Special(argument);
    std::string address;
    tarvo::mail::postfix::AliasList aliases;
    try {
        address = tarvo::mail::postfix::adminAddressFromArgument(argument);
        if (refusable)
            finding("an address that fails the check was accepted");
        checkConversion(argument, address);
        aliases = tarvo::mail::postfix::adminAliases(address);
    } catch (const tarvo::idn::IdnaError&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::invalid_argument&) {
        if (!refusable && address.empty())
            finding("an address that passes the check was refused");
        return 0;
    }

    using Helper = tarvo::mail::postfix::DatabaseHelper;
    std::vector<char> chunk;
    Helper::formAllRecords(chunk, aliases.cbegin(), aliases.cend());
    std::string expected;
    for (const char* name : aliasNames)
        expected += std::string(name) + " " + address + "\n";
    if (std::string(chunk.begin(), chunk.end()) != expected)
        finding("the records are not the six alias lines");
    return 0;
}
