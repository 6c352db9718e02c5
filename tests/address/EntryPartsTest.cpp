// A domain's normal form, in which the address check and Postfix's settings compare domains.
#include "address/EntryParts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tarvo::mail::postfix::normalDomain;

TEST(EntryParts, ADomainIsComparedInLowerCaseAsciiWithoutItsFinalDot) {
    struct Case {
        const char* domain;
        std::optional<std::string> normal;
    };
    const Case cases[] = {
        {"example.com", "example.com"},
        {"Example.COM.", "example.com"},
        {".Example.com", ".example.com"}, // a domain list's pattern for the subdomains
        {"LOCALHOST", "localhost"},
        {"[IPv6:::1]", "[ipv6:::1]"},
        {"", ""},
        {"B\xC3\xBC"
         "cher.Example.",
         "xn--bcher-kva.example"}, // "Bücher.Example."
        {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
        {"fa\xC3\x9F.de", std::nullopt}, // "faß.de": IDNA2003 and IDNA2008 name two domains
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.normal, normalDomain(c.domain)) << c.domain;
}

} // namespace
