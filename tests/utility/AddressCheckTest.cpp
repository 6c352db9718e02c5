// The address check on its own: the byte sequences that are and are not UTF-8, control
// characters, and each entry of a list as Postfix splits it. The real binary with these
// addresses on both branches is tested in tests/e2e/AddressCheckTest.cpp.
#include "utility/AddressCheck.h"
#include "support/AddressRefusal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarvo::mail::postfix::aliasValueEntries;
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

const char notUtf8[] = "the administrator's e-mail address is not valid UTF-8";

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
        "the admin@example.com",        // two recipients, "the" a local one
        "a@example.com, b@example.org", // a list
        "a@example.com b@example.org",  // a list, as Postfix reads it
        "postmaster",                   // no "@"
        "a-b@x, c|d@x, e/f@x, g~h@x",   // the characters inside, not first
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

// Postfix splits a value at commas and whitespace and reads each entry on its own, by its
// first character, its RFC 822 specials and its "@": every entry is looked at, wherever it
// stands, and the refusal names it.
TEST(AddressCheck, RefusesEveryEntryThatPostfixWouldNotTakeForARecipient) {
    using namespace testing_support::refusal;
    struct Case {
        std::string address;
        std::string entry; // the entry named in the refusal
        std::string why;
    };
    const Case cases[] = {
        {"-oevil@x", "-oevil@x", option},
        {"|/bin/sh -c evil", "|/bin/sh", command},
        {"/var/mail/evil", "/var/mail/evil", file},
        {":include:/etc/evil", ":include:/etc/evil", include},
        {":INCLUDE:/etc/evil", ":INCLUDE:/etc/evil", include},
        {"  |cmd", "|cmd", command},
        {"~/x", "~/x", home},
        {"a@x,-b@x", "-b@x", option},
        {"a@x, |cmd", "|cmd", command},
        {"a@x,:include:/f", ":include:/f", include},
        // Whitespace separates entries as a comma does.
        {"a@example.com /tmp/x", "/tmp/x", file},
        {"a@example.com |cmd", "|cmd", command},
        {"a@example.com -x", "-x", option},
        {"a@example.com :include:/x", ":include:/x", include},
        {"a@example.com ~root/x", "~root/x", home},
        {"@", "@", noAddress},
        {"a@", "a@", noAddress},
        {"@b", "@b", noAddress},
        {"a@b@example.com", "a@b@example.com", noAddress},
        {"a@example.com, b@", "b@", noAddress},
        {"\"|cmd\"", "\"|cmd\"", syntax('"')},
        {"\"\"|/bin/sh -c x", "\"\"|/bin/sh", syntax('"')},
        {"a@x,  \"/tmp/f\"", "\"/tmp/f\"", syntax('"')},
        {"Admin <|/bin/sh>", "<|/bin/sh>", syntax('<')},
        {"(c)|/bin/sh", "(c)|/bin/sh", syntax('(')},
        {"\\|cmd", "\\|cmd", syntax('\\')},
        {"g:|cmd;", "g:|cmd;", syntax(':')},
        {"a@x;", "a@x;", syntax(';')},
        {"a@x)", "a@x)", syntax(')')},
        {"a@x>", "a@x>", syntax('>')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subject + ofEntry(c.entry, c.why), refusal(c.address)) << c.address;
}

TEST(AddressCheck, EntriesAreWhatStandsBetweenCommasAndWhitespace) {
    using Entries = std::vector<std::string_view>;
    EXPECT_EQ(Entries{}, aliasValueEntries(""));
    EXPECT_EQ(Entries{}, aliasValueEntries(" , ,"));
    EXPECT_EQ(Entries{"a@x"}, aliasValueEntries("a@x"));
    EXPECT_EQ((Entries{"a@x", "b@y", "c"}), aliasValueEntries(" a@x,b@y  ,\tc "));
    // A no-break space (U+00A0) is no separator to Postfix: it is part of the entry.
    EXPECT_EQ(Entries{"a@x\xC2\xA0/tmp"}, aliasValueEntries("a@x\xC2\xA0/tmp"));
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
