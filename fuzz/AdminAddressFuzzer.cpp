// Takes any bytes as the administrator's address given on the command line (up to the
// first NUL: an argument cannot hold one) and runs it through the check, the domain
// conversion, and the six alias records, formed into the one chunk that postmap gets.
// Either the address is refused (std::invalid_argument from the check, exactly when the
// bytes are not UTF-8 by iconv's judgement, hold a control character or one of the RFC 822
// specials " \ ( ) < > : ;, or an entry of the list, split at commas and whitespace, begins
// with "-", "|", "/", "~" or ":include:", or holds "@" but not exactly one with text on both
// sides; or from the check of the converted address; IdnaError from the conversion;
// std::bad_alloc), or postmap would get exactly six lines, in one chunk, each an alias name,
// one space and the whole converted address, which is the argument with each entry's domain
// converted on its own. Anything else is a finding.
#include "error/IdnaError.h"
#include "idn/Idn.h"
#include "utility/AddressCheck.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <algorithm>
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

const char separators[] = ", \t\n\v\f\r";

// Calls visit(separators before, entry) for each entry, and visit(trailing separators, "")
// once at the end.
template <typename Visit>
void forEachEntry(const std::string& text, Visit visit) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t begin = std::min(text.find_first_not_of(separators, at), text.size());
        if (begin == text.size())
            return visit(text.substr(at), std::string());
        const std::size_t end = std::min(text.find_first_of(separators, begin), text.size());
        visit(text.substr(at, begin - at), text.substr(begin, end - begin));
        at = end;
    }
}

// The argument with each entry's domain, after its first "@", converted on its own.
void checkConversion(const std::string& argument, const std::string& address) {
    std::string expected;
    forEachEntry(argument, [&expected](const std::string& before, const std::string& entry) {
        expected += before;
        const std::size_t at = entry.find('@');
        expected += at == std::string::npos
                        ? entry
                        : entry.substr(0, at + 1) + tarvo::idn::toAscii(entry.substr(at + 1));
    });
    if (address != expected)
        finding("the address is not the argument with each entry's domain converted");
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

// Whether an entry would be an option, a command, a file or an include for Postfix, or
// holds "@" but is no address.
bool hasDangerousEntry(const std::string& text) {
    bool dangerous = false;
    forEachEntry(text, [&dangerous](const std::string&, const std::string& entry) {
        if (entry.empty())
            return;
        const std::size_t at = entry.find('@');
        dangerous = dangerous || std::strchr("-|/~", entry[0]) ||
                    strncasecmp(entry.c_str(), ":include:", 9) == 0 ||
                    (at != std::string::npos && (at == 0 || at + 1 == entry.size() ||
                                                 entry.find('@', at + 1) != std::string::npos));
    });
    return dangerous;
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
