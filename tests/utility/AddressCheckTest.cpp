// The address check on its own: the byte sequences that are and are not UTF-8, control
// characters, and the first character of each entry of a list. The real binary with these
// addresses on both branches is tested in tests/e2e/AddressCheckTest.cpp.
#include "utility/AddressCheck.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using tarvo::mail::postfix::checkAdminAddress;
using tarvo::mail::postfix::isBlankAddress;

// The message of the refusal; empty when the address is kept.
std::string refusal(const std::string& address) {
    try {
        checkAdminAddress(address);
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

const std::string notUtf8 = "the administrator's e-mail address is not valid UTF-8";

TEST(AddressCheck, KeepsWellFormedUtf8UpToTheLastCodePoint) {
    const char* const kept[] = {
        "admin@example.com",
        "j\xC3\xBCrgen@example.de",     // U+00FC
        "\xE0\xA0\x80@x",               // U+0800, the smallest three-byte form
        "\xED\x9F\xBF@x",               // U+D7FF, just below the surrogates
        "\xEE\x80\x80@x",               // U+E000, just above them
        "\xF0\x90\x80\x80@x",           // U+10000, the smallest four-byte form
        "\xF4\x8F\xBF\xBF@x",           // U+10FFFF
        "\xC2\x85@x",                   // U+0085: a C1 control, not C0
        "the admin@example.com",        // spaces inside
        "a@example.com, b@example.org", // a list
        "postmaster",                   // no "@"
        "a-b@x, c|d@x, e/f@x",          // the characters inside, not first
    };
    for (const char* address : kept)
        EXPECT_EQ("", refusal(address)) << address;
}

TEST(AddressCheck, RefusesWhatIsNotUtf8) {
    const char* const refused[] = {
        "j\xFCrgen@example.de", // Latin-1
        "\xC0\xAF@x",           // an overlong "/"
        "\xE0\x9F\xBF@x",       // an overlong three-byte form
        "\xED\xA0\x80@x",       // a surrogate
        "\xF4\x90\x80\x80@x",   // above U+10FFFF
        "\xF5\x80\x80\x80@x",   // a lead byte that is never used
        "\x80@x",               // a continuation byte alone
        "a@x\xC3",              // cut short at the end
        "a@x\xE2\x82",          // cut short at the end
        "\xE2\x28\xA1@x",       // a second byte that does not continue
    };
    for (const char* address : refused)
        EXPECT_EQ(notUtf8, refusal(address)) << address;
}

TEST(AddressCheck, RefusesControlCharactersAndNamesThem) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string("a\0b@x", 5), "0x00"},
        {"a\tb@x", "0x09"},
        {"a@x\nroot b@y", "0x0A"},
        {"a@x\r", "0x0D"},
        {"a\x1F@x", "0x1F"},
        {"a\x7F@x", "0x7F"},
    };
    for (const auto& [address, code] : cases)
        EXPECT_EQ(
            std::string("the administrator's e-mail address contains the control character ") +
                code,
            refusal(address));
}

TEST(AddressCheck, RefusesEntriesThatPostfixTakesForOptionsCommandsFilesOrIncludes) {
    const std::string first = "the administrator's e-mail address begins with ";
    const std::string later = "an entry after a comma in " + first;
    const std::string option = "\"-\", which Postfix refuses as a recipient";
    const std::string command = "\"|\": Postfix would run it as a command";
    const std::string file = "\"/\": Postfix would append mail to it as a file";
    const std::string include = "\":include:\": Postfix would read addresses from a file";
    const std::pair<const char*, std::string> cases[] = {
        {"-oevil@x", first + option},
        {"|/bin/sh -c evil", first + command},
        {"/var/mail/evil", first + file},
        {":include:/etc/evil", first + include},
        {":INCLUDE:/etc/evil", first + include},
        {"  |cmd", first + command},    // postmap drops the spaces before a value
        {"a@x,-b@x", later + option},   // each entry of a list counts
        {"a@x, |cmd", later + command}, //
        {"a@x,:include:/f", later + include},
    };
    for (const auto& [address, message] : cases)
        EXPECT_EQ(message, refusal(address)) << address;
}

// Postfix would drop the quotes, the comment, the escape, what is outside the angle
// brackets or the group's name, and find a command, a file or an include behind them.
TEST(AddressCheck, RefusesWhatPostfixWouldReadAsQuotingCommentsOrGroups) {
    const std::string because =
        "\": quoting, escapes, comments, angle brackets and groups are not accepted";
    const std::pair<std::string, char> cases[] = {
        {"\"|cmd\"", '"'},
        {"\"\"|/bin/sh -c x", '"'},
        {"a@x,  \"/tmp/f\"", '"'},
        {"Admin <|/bin/sh>", '<'},
        {"(c)|/bin/sh", '('},
        {"\\|cmd", '\\'},
        {"g:|cmd;", ':'},
        {"a@x;", ';'},
        {"a@x)", ')'},
        {"a@x>", '>'},
    };
    for (const auto& [address, special] : cases) {
        EXPECT_EQ("the administrator's e-mail address contains \"" + std::string(1, special) +
                      because,
                  refusal(address))
            << address;
    }
}

TEST(AddressCheck, BlankIsEmptyOnceSpacesAndCommasAreRemoved) {
    EXPECT_TRUE(isBlankAddress(""));
    EXPECT_TRUE(isBlankAddress("   "));
    EXPECT_TRUE(isBlankAddress(" , ,"));
    EXPECT_FALSE(isBlankAddress(" a "));
    EXPECT_FALSE(isBlankAddress("a@x,"));
    EXPECT_FALSE(isBlankAddress("\t")); // a control character, refused by the check instead
}

} // namespace
