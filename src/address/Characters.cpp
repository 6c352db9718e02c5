#include "address/Characters.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unictype.h>
#include <uniname.h>
#include <uninorm.h>
#include <unistr.h>

namespace tarvo::mail::postfix {

namespace {

// The length of the UTF-8 sequence at text[at], 0 when it is not a valid one: no overlong
// forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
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

// Calls visit(character, whether it stands after the entry's "@", its bytes) for each
// character of an entry of valid UTF-8.
template <typename Visit>
void forEachCharacter(std::string_view entry, const Visit& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.data());
    const std::size_t domainAt = std::min(entry.find('@'), entry.size());
    for (std::size_t at = 0; at < entry.size();) {
        ucs4_t character;
        const auto length =
            static_cast<std::size_t>(u8_mbtouc(&character, bytes + at, entry.size() - at));
        visit(character, at > domainAt, entry.substr(at, length));
        at += length;
    }
}

// In a domain, the joiners are IDNA's to judge: IDNA2008 takes them as letters of a name
// where the script needs them, and refuses them elsewhere (address/InternationalDomain.h).
bool isJoiner(ucs4_t character) {
    return character == 0x200C || character == 0x200D;
}

// No reader sees it, or tells it from a space.
bool isUnseen(ucs4_t character, bool inDomain) {
    return character != ' ' && !(inDomain && isJoiner(character)) &&
           uc_is_general_category_withtable(
               character, UC_CATEGORY_MASK_Cc | UC_CATEGORY_MASK_Cf | UC_CATEGORY_MASK_Zs |
                              UC_CATEGORY_MASK_Zl | UC_CATEGORY_MASK_Zp);
}

// Its compatibility form is "@": a reader takes it for one, Postfix does not.
bool looksLikeAt(ucs4_t character) {
    if (character < 0x80)
        return false;
    // The longest compatibility form of one character has 18 code points.
    std::uint32_t buffer[18];
    std::size_t length = sizeof buffer / sizeof buffer[0];
    std::uint32_t* form = u32_normalize(UNINORM_NFKC, &character, 1, buffer, &length);
    const bool at = form && length == 1 && form[0] == '@';
    if (form != buffer)
        std::free(form);
    return at;
}

std::string codePoint(ucs4_t character) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return code;
}

// "U+200B ZERO WIDTH SPACE"; the controls have no name.
std::string described(ucs4_t character) {
    char name[UNINAME_MAX];
    if (unicode_character_name(character, name))
        return codePoint(character) + ' ' + name;
    return codePoint(character) + ", a control character";
}

} // namespace

std::string valueCharacterRefusal(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0)
            return "is not valid UTF-8";
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            return std::string("contains the control character ") + code;
        }
        at += length;
    }
    return "";
}

std::string entryCharacterRefusal(std::string_view entry) {
    std::string why;
    forEachCharacter(entry, [&why](ucs4_t character, bool inDomain, std::string_view) {
        if (!why.empty())
            return;
        if (looksLikeAt(character))
            why = "contains " + described(character) +
                  ", which looks like \"@\" and is not one: Postfix would take the entry for a "
                  "local name; type \"@\"";
        else if (isUnseen(character, inDomain))
            why = "contains " + described(character) +
                  ", which no reader sees: Postfix would deliver root's mail to another address "
                  "than the one shown";
    });
    return why;
}

std::string shownEntry(std::string_view entry) {
    std::string shown;
    forEachCharacter(entry, [&shown](ucs4_t character, bool inDomain, std::string_view bytes) {
        if (isUnseen(character, inDomain))
            shown.append("<").append(codePoint(character)).append(">");
        else
            shown.append(bytes);
    });
    return shown;
}

} // namespace tarvo::mail::postfix
