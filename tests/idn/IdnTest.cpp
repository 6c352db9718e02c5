#include "idn/Idn.h"

#include "error/IdnaError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarvo::idn::emailToAscii;

TEST(EmailToAscii, ConvertsOnlyTheTextAfterTheFirstAt) {
    const std::pair<std::string, std::string> cases[] = {
        {"admin@example.com", "admin@example.com"},
        {"no-at-sign", "no-at-sign"},
        {"admin@", "admin@"},
        {"admin@b\xc3\xbc\x63her.example", "admin@xn--bcher-kva.example"},
        {"\xc3\xbcser@example.com", "\xc3\xbcser@example.com"},
        {"-option@example.com", "-option@example.com"},
        {"first last@example.com", "first last@example.com"},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(expected, emailToAscii(address)) << address;
}

TEST(EmailToAscii, HandsASecondAtToTheLibraryWithTheDomain) {
    // The whole "b@b\u00fccher.example" is the domain: converted as one name, which the
    // library takes label by label.
    EXPECT_EQ("a@" + tarvo::idn::toAscii("b@b\xc3\xbc\x63her.example"),
              emailToAscii("a@b@b\xc3\xbc\x63her.example"));
    EXPECT_EQ(0u, emailToAscii("a@b@b\xc3\xbc\x63her.example").rfind("a@", 0));
}

TEST(EmailToAscii, RefusesALabelLongerThanSixtyThreeCharacters) {
    try {
        emailToAscii("admin@" + std::string(64, 'a') + ".example");
        FAIL() << "no exception";
    } catch (const tarvo::idn::IdnaError& e) {
        EXPECT_STREQ("Invalid length", e.what());
        EXPECT_EQ(5, e.code());
    }
}

// IDNA2003, as the manual page says: sharp s and final sigma are mapped to other letters,
// so a domain registered with them (IDNA2008) is given in its xn-- form, which is kept.
TEST(EmailToAscii, MapsSharpSAndFinalSigmaAndKeepsTheirAsciiForms) {
    const std::pair<std::string, std::string> cases[] = {
        {"a@stra\xc3\x9f\x65.example", "a@strasse.example"},    // "ß" -> "ss"
        {"a@\xcf\x82.example", "a@xn--4xa.example"},            // "ς" -> "σ"
        {"a@\xcf\x83.example", "a@xn--4xa.example"},            // "σ" itself
        {"a@xn--strae-oqa.example", "a@xn--strae-oqa.example"}, // "straße" in IDNA2008
        {"a@xn--3xa.example", "a@xn--3xa.example"},             // "ς" in IDNA2008
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(expected, emailToAscii(address)) << address;
}

TEST(IdnRoundTrip, ToUnicodeUndoesToAscii) {
    const std::string name = "b\xc3\xbc\x63her.example";
    EXPECT_EQ("xn--bcher-kva.example", tarvo::idn::toAscii(name));
    EXPECT_EQ(name, tarvo::idn::toUnicode("xn--bcher-kva.example"));
}

} // namespace
