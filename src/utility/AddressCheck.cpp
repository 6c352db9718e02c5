#include "utility/AddressCheck.h"

#include <cstdio>
#include <stdexcept>
#include <strings.h>

namespace tarvo::mail::postfix {

namespace {

const char subject[] = "the administrator's e-mail address";

// The length of the UTF-8 sequence at text[at], 0 when it is not a valid one: no overlong
// forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    unsigned char low = 0x80; // the range of the second byte, narrowed by the lead byte
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

void checkCharacters(const std::string& address) {
    for (std::size_t at = 0; at < address.size();) {
        const std::size_t length = utf8SequenceLength(address, at);
        if (length == 0)
            throw std::invalid_argument(std::string(subject) + " is not valid UTF-8");
        const auto c = static_cast<unsigned char>(address[at]);
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            throw std::invalid_argument(std::string(subject) + " contains the control character " +
                                        code);
        }
        at += length;
    }
}

// Postfix reads an alias's value as a list of addresses separated by commas, each with
// the spaces around it dropped; an entry is a command, a file or an include by its first
// character, so each one is looked at.
void checkEntry(const std::string& address, std::size_t begin, bool first) {
    while (begin < address.size() && address[begin] == ' ')
        ++begin;
    const char* const entry = address.c_str() + begin;
    const char* why = nullptr;
    if (*entry == '-')
        why = "begins with \"-\", which Postfix refuses as a recipient";
    else if (*entry == '|')
        why = "begins with \"|\": Postfix would run it as a command";
    else if (*entry == '/')
        why = "begins with \"/\": Postfix would append mail to it as a file";
    else if (strncasecmp(entry, ":include:", 9) == 0)
        why = "begins with \":include:\": Postfix would read addresses from a file";
    if (why)
        throw std::invalid_argument(
            (first ? std::string(subject) : "an entry after a comma in " + std::string(subject)) +
            " " + why);
}

// Postfix parses an alias's value by the rules of RFC 822, which give these characters a
// meaning: it drops quote marks and comments, escapes, takes what stands in angle brackets
// and opens groups, and only then looks at an entry's first character. ""|cmd, <|cmd>,
// (x)|cmd, \|cmd or g:|cmd; would run a command that the entry checks never saw.
void checkSyntax(const std::string& address) {
    const std::string::size_type at = address.find_first_of("\"\\()<>:;");
    if (at != std::string::npos)
        throw std::invalid_argument(std::string(subject) + " contains \"" + address[at] +
                                    "\": quoting, escapes, comments, angle brackets and groups "
                                    "are not accepted");
}

} // namespace

void checkAdminAddress(const std::string& address) {
    checkCharacters(address);
    checkEntry(address, 0, true);
    for (std::size_t comma = address.find(','); comma != std::string::npos;
         comma = address.find(',', comma + 1))
        checkEntry(address, comma + 1, false);
    checkSyntax(address);
}

bool isBlankAddress(const std::string& address) {
    return address.find_first_not_of(" ,") == std::string::npos;
}

} // namespace tarvo::mail::postfix
