#include "utility/AddressCheck.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <strings.h>

namespace tarvo::mail::postfix {

namespace {

const char subject[] = "the administrator's e-mail address";

// Postfix's tokenizer splits at commas and at what isspace() calls space in the C locale.
const char entrySeparators[] = ", \t\n\v\f\r";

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

// Postfix parses an alias's value by the rules of RFC 822, which give these characters a
// meaning: it drops quote marks and comments, escapes, takes what stands in angle brackets
// and opens groups, and only then looks at an entry's first character. ""|cmd, <|cmd>,
// (x)|cmd, \|cmd or g:|cmd; would run a command that the other checks never saw.
const char rfc822Specials[] = "\"\\()<>:;";

// Why Postfix would not take the entry for a plain recipient, by its first character, its
// RFC 822 specials or its "@"; empty when it would.
std::string entryRefusal(std::string_view entry) {
    switch (entry.front()) {
    case '-':
        return "begins with \"-\", which Postfix refuses as a recipient";
    case '|':
        return "begins with \"|\": Postfix would run it as a command";
    case '/':
        return "begins with \"/\": Postfix would append mail to it as a file";
    case '~':
        return "begins with \"~\": Postfix would append mail to a file in a home directory";
    }
    if (entry.size() >= 9 && strncasecmp(entry.data(), ":include:", 9) == 0)
        return "begins with \":include:\": Postfix would read addresses from a file";
    const std::string_view::size_type special = entry.find_first_of(rfc822Specials);
    if (special != std::string_view::npos)
        return std::string("contains \"") + entry[special] +
               "\": quoting, escapes, comments, angle brackets and groups are not accepted";
    const std::string_view::size_type at = entry.find('@');
    if (at != std::string_view::npos &&
        (at == 0 || at + 1 == entry.size() || entry.find('@', at + 1) != std::string_view::npos))
        return "is no address: an entry with \"@\" needs exactly one, with text on both sides";
    return "";
}

void checkEntries(const std::string& address) {
    for (const std::string_view entry : aliasValueEntries(address)) {
        const std::string why = entryRefusal(entry);
        if (!why.empty())
            throw std::invalid_argument(std::string(subject) + " has the entry \"" +
                                        std::string(entry) + "\", which " + why);
    }
}

} // namespace

std::vector<std::string_view> aliasValueEntries(std::string_view value) {
    std::vector<std::string_view> entries;
    for (std::string_view::size_type begin = value.find_first_not_of(entrySeparators);
         begin != std::string_view::npos;) {
        const std::string_view::size_type end = value.find_first_of(entrySeparators, begin);
        entries.push_back(value.substr(begin, end - begin));
        begin = value.find_first_not_of(entrySeparators, end);
    }
    return entries;
}

void checkAdminAddress(const std::string& address) {
    checkCharacters(address);
    checkEntries(address);
}

bool isBlankAddress(const std::string& address) {
    return address.find_first_not_of(" ,") == std::string::npos;
}

} // namespace tarvo::mail::postfix
