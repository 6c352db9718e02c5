// The address check on its own: the byte sequences that are and are not UTF-8, control
// characters, and each entry of a list as Postfix splits it. The real binary with these
// addresses on both branches is tested in tests/e2e/AdminAddressTest.cpp.
#include "address/AddressCheck.h"
#include "idn/Idn.h"
#include "support/AddressRefusal.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarvo::mail::postfix::AliasValue;
using tarvo::mail::postfix::checkAddressAsStored;
using tarvo::mail::postfix::checkArgumentBeforeConversion;
using tarvo::mail::postfix::domainsToAsk;
using tarvo::mail::postfix::isBlankAddress;
using tarvo::mail::postfix::LocalDelivery;

// The message of the refusal; empty when the address is kept.
std::string refusal(const std::string& address) {
    try {
        checkAddressAsStored(AliasValue(address));
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

// The same for the argument, before its conversion.
std::string argumentRefusal(const std::string& argument) {
    try {
        checkArgumentBeforeConversion(AliasValue(argument));
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

// The entries of a value, as text of their own.
std::vector<std::string> entriesOfValue(const std::string& text) {
    const AliasValue value(text);
    const std::vector<std::string_view> entries = value.entries();
    return std::vector<std::string>(entries.begin(), entries.end());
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
        "the admin@example.com",        // two recipients, "the" a local one
        "a@example.com, b@example.org", // a list
        "a@example.com b@example.org",  // a list, as Postfix reads it
        "the",                          // no "@": a local account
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

// Each reads as another address than the one meant, or as none: refused in every entry, on
// both sides of the "@", before the conversion and as stored, naming the character and
// showing the entry with it written as its code point.
TEST(AddressCheck, RefusesCharactersThatNoReaderSeesAndLookAlikesOfTheAt) {
    using namespace testing_support::refusal;
    struct Case {
        std::string address;
        std::string shown; // the entry named in the refusal
        std::string why;
    };
    const Case cases[] = {
        {"ad\u200Bmin@example.com", "ad<U+200B>min@example.com", unseen("U+200B ZERO WIDTH SPACE")},
        {"admin\u00A0@example.com", "admin<U+00A0>@example.com", unseen("U+00A0 NO-BREAK SPACE")},
        {"\u202Emoc.elpmaxe@nimda", "<U+202E>moc.elpmaxe@nimda",
         unseen("U+202E RIGHT-TO-LEFT OVERRIDE")},
        {"ad\u00ADmin@example.com", "ad<U+00AD>min@example.com", unseen("U+00AD SOFT HYPHEN")},
        {"admin\u0085@example.com", "admin<U+0085>@example.com",
         unseen("U+0085, a control character")},
        {"a@example.com, b\u009B@example.org", "b<U+009B>@example.org",
         unseen("U+009B, a control character")},
        {"admin@example.com\u2028", "admin@example.com<U+2028>", unseen("U+2028 LINE SEPARATOR")},
        {"a\u2029@x.example", "a<U+2029>@x.example", unseen("U+2029 PARAGRAPH SEPARATOR")},
        {"a\u2060@x.example", "a<U+2060>@x.example", unseen("U+2060 WORD JOINER")},
        {"a\u3000b@x.example", "a<U+3000>b@x.example", unseen("U+3000 IDEOGRAPHIC SPACE")},
        {"a\u200Db@x.example", "a<U+200D>b@x.example", unseen("U+200D ZERO WIDTH JOINER")},
        // In the domain too, where IDNA would map some of them away.
        {"admin@exam\u200Bple.com", "admin@exam<U+200B>ple.com", unseen("U+200B ZERO WIDTH SPACE")},
        {"admin@example.com\uFEFF", "admin@example.com<U+FEFF>",
         unseen("U+FEFF ZERO WIDTH NO-BREAK SPACE")},
        {"admin\uFF20example.com", "admin\uFF20example.com",
         atLookAlike("U+FF20 FULLWIDTH COMMERCIAL AT")},
        {"a@example.com, admin\uFE6Bexample.com", "admin\uFE6Bexample.com",
         atLookAlike("U+FE6B SMALL COMMERCIAL AT")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string message = subject + ofEntry(c.shown, c.why);
        EXPECT_EQ(message, refusal(c.address));
        EXPECT_EQ(message, argumentRefusal(c.address));
    }
}

// RFC 5321's limit of 64 bytes on a local part, which is not characters: "é" is two.
TEST(AddressCheck, RefusesALocalPartOverSixtyFourBytes) {
    using namespace testing_support::refusal;
    const std::string longest = std::string(62, 'a') + "\u00E9";
    EXPECT_EQ("", refusal(longest + "@example.com"));
    EXPECT_EQ("", refusal(std::string(64, 'a')));
    const std::pair<std::string, std::size_t> refused[] = {
        {longest + "a@example.com", 65},
        {"a@example.com, " + std::string(65, 'b'), 65},
        {std::string(300, 'c') + "@example.com", 300},
    };
    for (const auto& [address, bytes] : refused) {
        SCOPED_TRACE(address);
        const std::string entry = address.substr(address.rfind(' ') + 1);
        EXPECT_EQ(subject + ofEntry(entry, longLocalPart(bytes)), refusal(address));
        EXPECT_THROW(checkArgumentBeforeConversion(AliasValue(address)), std::invalid_argument);
    }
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
        // A colon is kept only inside an address literal that ends the entry.
        {"a:b@[IPv6:::1]", "a:b@[IPv6:::1]", syntax(':')},
        {"a@[IPv6:::1]:x", "a@[IPv6:::1]:x", syntax(':')},
        {"a@[IPv6:::1;]", "a@[IPv6:::1;]", syntax(';')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subject + ofEntry(c.entry, c.why), refusal(c.address)) << c.address;
}

// What Postfix would not deliver as written: a loop back into the aliases that vantrel
// sets, a route elsewhere, a domain it cannot parse, or two entries it joins into one.
TEST(AddressCheck, RefusesEveryEntryThatPostfixWouldNotDeliverAsWritten) {
    using namespace testing_support::refusal;
    struct Case {
        std::string address;
        std::string entry; // the entry named in the refusal
        std::string why;
    };
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // 257 characters in labels of 63.
    const std::string longName =
        "a@" + label63 + "." + label63 + "." + label63 + "." + label63 + ".b";
    const Case cases[] = {
        {"postmaster", "postmaster", loopBack},
        {"mailer-daemon", "mailer-daemon", loopBack},
        {"MAILER-DAEMON", "MAILER-DAEMON", loopBack},
        {"postmaster@localhost", "postmaster@localhost", loopBack},
        {"Postmaster@LocalHost.", "Postmaster@LocalHost.", loopBack},
        {"a@example.com, postmaster", "postmaster", loopBack},
        {"anonymous", "anonymous", loopBack},
        {"drweb-daemon", "drweb-daemon", loopBack},
        {"mailman@LOCALHOST", "mailman@LOCALHOST", loopBack},
        {"victim%evil.example@localhost", "victim%evil.example@localhost", routing('%')},
        {"evil.example!victim", "evil.example!victim", routing('!')},
        {"a@example.com, !cmd", "!cmd", routing('!')},
        {"a%b", "a%b", routing('%')},
        {"a[b]@example.com", "a[b]@example.com", bracket('[')},
        {"[192.0.2.1]", "[192.0.2.1]", bracket('[')},
        {"a]b@example.com", "a]b@example.com", bracket(']')},
        {"a@example.com|cmd", "a@example.com|cmd", badDomain},
        {"a@example.com/var/tmp/x", "a@example.com/var/tmp/x", badDomain},
        {"a@-example.com", "a@-example.com", badDomain},
        {"a@example-.com", "a@example-.com", badDomain},
        {"a@example..com", "a@example..com", badDomain},
        {"a@.example.com", "a@.example.com", badDomain},
        {"a@example.com..", "a@example.com..", badDomain},
        {"a@.", "a@.", badDomain},
        {"a@exa_mple.com", "a@exa_mple.com", badDomain},
        {"a@" + label64 + ".com", "a@" + label64 + ".com", badDomain},
        {longName, longName, badDomain},
        {"a@1.2.3.4", "a@1.2.3.4", badDomain}, // all digits: Postfix's "numeric hostname"
        {"a@123", "a@123", badDomain},
        {"a@xn--.example", "a@xn--.example", badDomain},
        {"a@xn--zz.example", "a@xn--zz.example", noName("xn--zz")}, // no valid encoding
        {"a@b.XN--ZZ", "a@b.XN--ZZ", noName("XN--ZZ")},
        {"a@xn--n3h.net", "a@xn--n3h.net", noName("xn--n3h")}, // a snowman: IDNA2003 only
        {"a@x.com/tmp", "a@x.com/tmp", badDomain},
        {"a@x.com\uFF0Ftmp", "a@x.com\uFF0Ftmp", badDomain}, // a "/" in its ASCII form
        {"a@[]", "a@[]", badDomain},
        {"a@[192.0.2]", "a@[192.0.2]", badDomain},
        {"a@[300.1.1.1]", "a@[300.1.1.1]", badDomain},
        {"a@[0.1.2.3]", "a@[0.1.2.3]", badDomain},
        {"a@[01.2.3.4]", "a@[01.2.3.4]", badDomain},
        {"a@[IPv4:192.0.2.1]", "a@[IPv4:192.0.2.1]", badDomain},
        {"a@[hostname]", "a@[hostname]", badDomain},
        {"a@[192.0.2.1].", "a@[192.0.2.1].", badDomain},
        {"a@[IPv6:1:2:3:4:5:6:7::]", "a@[IPv6:1:2:3:4:5:6:7::]", badDomain}, // eight colons
        {"a@[IPv6:2001:db8::1%eth0]", "a@[IPv6:2001:db8::1%eth0]", badDomain},
        {"a@[IPv6:2001:db8::1:]", "a@[IPv6:2001:db8::1:]", badDomain},
        {"a@[IPv6:::ffff:0.1.2.3]", "a@[IPv6:::ffff:0.1.2.3]", badDomain},
        {"admin@example.com ./x", "./x", joinedBefore},
        {"x@example.com .a@example.com", ".a@example.com", joinedBefore},
        {"admin@example.com .", ".", joinedBefore},
        {"a@example.com. b@example.org", "a@example.com.", joinedAfter},
        {"x. y", "x.", joinedAfter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subject + ofEntry(c.entry, c.why), refusal(c.address)) << c.address;
}

// Where Postfix's settings make a domain local, an aliased account there comes back into
// the table too, with an address extension as well; the refusal names the setting.
TEST(AddressCheck, RefusesAnAliasedAccountAtADomainThatPostfixDeliversItself) {
    using namespace testing_support::refusal;
    const LocalDelivery delivery{"+-",
                                 {{"vm.test", "mydestination"},
                                  {"xn--strae-oqa.de", "mydestination"},
                                  {"strasse.de", "mydestination"},
                                  {"tables.test", "mydestination (hash:/etc/postfix/domains)"},
                                  {"[192.0.2.1]", "inet_interfaces"},
                                  {"[ipv6:2001:db8::1]", "proxy_interfaces"}}};
    struct Case {
        std::string address;
        std::string why; // empty: kept
    };
    const Case cases[] = {
        {"postmaster@vm.test", loopBackAt("mydestination")},
        {"MAILMAN@VM.TEST", loopBackAt("mydestination")},
        {"postmaster@vm.test.", loopBackAt("mydestination")},
        {"postmaster+x@vm.test", loopBackAt("mydestination")},
        {"Mailer-Daemon@vm.test", loopBackAt("mydestination")},
        {"drweb-daemon+x@vm.test", ""},  // "drweb" with the extension "-daemon+x"
        {"mailer-daemon-x@vm.test", ""}, // "mailer"
        {"anonymous@tables.test", loopBackAt("mydestination (hash:/etc/postfix/domains)")},
        // Matched in the form that is stored: IDNA2008's, or none where IDNA2003's differs.
        {"postmaster@xn--strae-oqa.de", loopBackAt("mydestination")},
        {"postmaster@stra\u00DFe.de",
         otherName("strasse.de", "stra\u00DFe.de", "xn--strae-oqa.de")},
        {"drweb-daemon@[192.0.2.1]", loopBackAt("inet_interfaces")},
        {"postmaster@[IPv6:2001:db8::1]", loopBackAt("proxy_interfaces")},
        {"postmaster+x@localhost", loopBack},
        {"postmaster+x", loopBack},
        {"root@vm.test", ""},
        {"postmaster@example.com", ""},
        {"postmasters@vm.test", ""},
        {"postmaster@sub.vm.test", ""},
        {"admin@vm.test", ""},
        {"postmaster@[192.0.2.2]", ""},
    };
    for (const Case& c : cases) {
        std::string refusal;
        try {
            checkAddressAsStored(AliasValue(c.address), delivery);
        } catch (const std::invalid_argument& e) {
            refusal = e.what();
        }
        EXPECT_EQ(c.why.empty() ? "" : subject + ofEntry(c.address, c.why), refusal) << c.address;
    }
    // Without them, an extension is the name's own and any other domain is another host's.
    EXPECT_NO_THROW(checkAddressAsStored(AliasValue("postmaster+x@localhost")));
    EXPECT_NO_THROW(checkAddressAsStored(AliasValue("postmaster@vm.test")));
}

// Postfix's settings are asked about only where an entry names an aliased account, or may,
// with an extension, and only for what they could change.
TEST(AddressCheck, AsksPostfixOnlyWhereItsSettingsDecide) {
    using Domains = std::optional<std::set<std::string>>;
    const std::pair<std::string, Domains> cases[] = {
        {"admin@example.com", std::nullopt},
        {"root@vm.test, root", std::nullopt},
        {"postmaster, mailman@LocalHost.", std::nullopt},
        {"postmaster@VM.test.", Domains({"vm.test"})},
        {"a@example.com, mailman@b\u00FCcher.example", Domains({"xn--bcher-kva.example"})},
        {"postmaster@[IPv6:::1] x@y.test", Domains({"[ipv6:::1]"})},
        {"postmaster+x", Domains(std::set<std::string>())},
        {"postmaster+x@localhost", Domains(std::set<std::string>())},
        {"postmasters@example.com", Domains({"example.com"})},
    };
    for (const auto& [address, domains] : cases)
        EXPECT_EQ(domains, domainsToAsk(AliasValue(address))) << address;
}

TEST(AddressCheck, KeepsWhatPostfixDeliversAsWritten) {
    const std::string label63(63, 'a');
    const std::string kept[] = {
        // 255 characters, the most a host name may have.
        "a@" + label63 + "." + label63 + "." + label63 + "." + std::string(61, 'a'),
        "root",
        "ROOT",
        "root@localhost",
        "postmaster@example.com", // another domain: not known to be local
        "postmaster.team",
        "a@[192.0.2.1]",
        "a@[IPv6:2001:db8::1]",
        "a@[ipv6:::ffff:192.0.2.1]",
        "x+tag@example.com",
        "jos\xC3\xA9@example.com",
        ".a@example.com",
        "admin@example.com.",
        "admin@example\u3002com", // the ideographic full stop, a dot in the ASCII form
        "a@b\u00FCcher.example",
        "a@xn--bcher-kva.example",
        "a@XN--BCHER-KVA.example",
        "a@xn--p1ai",
        "o'brien@example.com",
        "a#b@example.com",
        "a..b@example.com",
        "Upper@EXAMPLE.COM",
        "a@123.com",
        "a@x--y.example",
        "a@" + label63 + ".com",
        "admin@example.com., b@example.org", // a comma keeps them apart
        "x@example.com, .a@example.com",
        ".a@example.com x@example.com",
    };
    for (const std::string& address : kept)
        EXPECT_EQ("", refusal(address)) << address;
}

// IDNA2003, by which the argument's domains are converted, maps sharp s and final sigma to
// other letters and drops the joiners; under IDNA2008, by which registries give out names,
// they are letters of the name. A domain that the two read differently is refused on both
// branches, the argument before it is converted, with the form to give instead.
TEST(AddressCheck, RefusesADomainThatIdna2003AndIdna2008ReadDifferently) {
    using namespace testing_support::refusal;
    struct Case {
        std::string address;
        std::string entry;
        std::string why;
    };
    const Case cases[] = {
        {"admin@stra\u00DFe.de", "admin@stra\u00DFe.de",
         otherName("strasse.de", "stra\u00DFe.de", "xn--strae-oqa.de")},
        {"admin@fa\u00DF.de", "admin@fa\u00DF.de",
         otherName("fass.de", "fa\u00DF.de", "xn--fa-hia.de")},
        {"a@example.com, admin@STRA\u00DFE.DE", "admin@STRA\u00DFE.DE",
         otherName("strasse.DE", "STRA\u00DFE.DE", "xn--strae-oqa.de")},
        {"a@\u03B2\u03B1\u03C2.gr", "a@\u03B2\u03B1\u03C2.gr",
         otherName("xn--mxab6c.gr", "\u03B2\u03B1\u03C2.gr", "xn--mxab3c.gr")},
        // A joiner where IDNA2008 allows one (after a virama), and where it does not.
        {"a@\u0915\u094D\u200D\u0937.in", "a@\u0915\u094D\u200D\u0937.in",
         otherName("xn--11b2ezc.in", "\u0915\u094D\u200D\u0937.in", "xn--11b2ezcw70k.in")},
        {"a@a\u200Cb.example", "a@a\u200Cb.example", droppedJoiner("U+200C", "ab.example")},
        {"a@x\u200D.example b@y", "a@x\u200D.example", droppedJoiner("U+200D", "x.example")},
        {"a@\u2603.net", "a@\u2603.net",
         refusedByIdna2008("xn--n3h.net", "\u2603.net", "string contains a disallowed character")},
    };
    for (const Case& c : cases) {
        const std::string expected = subject + ofEntry(c.entry, c.why);
        EXPECT_EQ(expected, refusal(c.address)) << c.address; // stored
        EXPECT_EQ(expected, argumentRefusal(c.address)) << c.address;
    }
}

// Where the two agree the argument is converted as ever, and an IDNA2008 ASCII form is kept
// as given, on both branches.
TEST(AddressCheck, KeepsADomainThatIdna2003AndIdna2008ReadAlike) {
    const std::pair<std::string, std::string> cases[] = {
        {"a@STRASSE.DE", "a@STRASSE.DE"},
        {"a@\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3.gr", "a@xn--kxa6akbbkh.gr"},
        {"a@\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444", "a@xn--e1afmkfd.xn--p1ai"},
        {"a@b\u00FCcher.example", "a@xn--bcher-kva.example"},
        {"a@xn--strae-oqa.de", "a@xn--strae-oqa.de"},
        {"a@xn--fa-hia.de", "a@xn--fa-hia.de"},
        {"a@XN--MXAB3C.gr", "a@XN--MXAB3C.gr"},
        {"a@xn--mxab6c.gr", "a@xn--mxab6c.gr"}, // IDNA2003's form of the same letters
    };
    for (const auto& [address, converted] : cases) {
        EXPECT_NO_THROW(checkArgumentBeforeConversion(AliasValue(address))) << address;
        EXPECT_EQ(converted, tarvo::idn::emailToAscii(address));
        EXPECT_EQ("", refusal(converted)) << converted;
        EXPECT_EQ("", refusal(address)) << address; // stored, as it was given
    }
}

// Before its domains are converted, an argument is held only to what the conversion needs:
// a domain that the library cannot convert is reported by the conversion.
TEST(AddressCheck, ArgumentBeforeConversionIsCheckedForCharactersAndKinds) {
    using namespace testing_support::refusal;
    EXPECT_NO_THROW(
        checkArgumentBeforeConversion(AliasValue("a@" + std::string(64, 'a') + ".example")));
    EXPECT_NO_THROW(checkArgumentBeforeConversion(AliasValue("a@x.com\uFF0Ftmp")));
    EXPECT_THROW(checkArgumentBeforeConversion(AliasValue("j\xFCrgen@example.de")),
                 std::invalid_argument);
    EXPECT_THROW(checkArgumentBeforeConversion(AliasValue("a@example.com |cmd")),
                 std::invalid_argument);
}

TEST(AddressCheck, EntriesAreWhatStandsBetweenCommasAndWhitespace) {
    using Entries = std::vector<std::string>;
    EXPECT_EQ(Entries{}, entriesOfValue(""));
    EXPECT_EQ(Entries{}, entriesOfValue(" , ,"));
    EXPECT_EQ(Entries{"a@x"}, entriesOfValue("a@x"));
    EXPECT_EQ((Entries{"a@x", "b@y", "c"}), entriesOfValue(" a@x,b@y  ,\tc "));
    EXPECT_EQ((Entries{"a", "b", "c"}), entriesOfValue("a\vb\fc"));
    // A no-break space (U+00A0) is no separator to Postfix: it is part of the entry.
    EXPECT_EQ(Entries{"a@x\xC2\xA0/tmp"}, entriesOfValue("a@x\xC2\xA0/tmp"));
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
