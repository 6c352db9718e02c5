// An address literal and a plain address read into the addresses that they name, as the
// address check takes literals and the interface check compares them with the host's own.
#include "address/DomainSyntax.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <optional>
#include <string>

namespace {

using tarvo::mail::postfix::IpAddress;
using tarvo::mail::postfix::ipAddress;
using tarvo::mail::postfix::literalAddress;

// What inet_pton makes of a plain address of the family.
IpAddress kernelForm(int family, const char* text) {
    IpAddress address{family};
    EXPECT_EQ(1, inet_pton(family, text, address.bytes)) << text;
    return address;
}

TEST(DomainSyntax, ALiteralNamesTheAddressWithinIt) {
    EXPECT_EQ(kernelForm(AF_INET, "192.0.2.1"), literalAddress("[192.0.2.1]"));
    EXPECT_EQ(kernelForm(AF_INET6, "2001:db8::1"), literalAddress("[IPv6:2001:db8::1]"));
    EXPECT_EQ(kernelForm(AF_INET6, "::1"), literalAddress("[ipv6:::1]"));
    EXPECT_EQ(kernelForm(AF_INET6, "::ffff:192.0.2.1"), literalAddress("[IPv6:::ffff:192.0.2.1]"));
    // The same address written plainly is the same address.
    EXPECT_EQ(literalAddress("[IPv6:2001:DB8:0::1]"), ipAddress("2001:db8::1"));
    EXPECT_FALSE(literalAddress("[192.0.2.1]") == literalAddress("[192.0.2.2]"));
}

TEST(DomainSyntax, WhatPostfixDoesNotTakeForALiteralNamesNoAddress) {
    for (const char* domain :
         {"192.0.2.1", "[192.0.2.1", "[]", "[192.0.2]", "[0.1.2.3]", "[01.2.3.4]", "[2001:db8::1]",
          "[IPv6:192.0.2.1]", "[IPv6:1:2:3:4:5:6:7::]", "[IPv6:::ffff:01.2.3.4]", "[IPv6:]",
          "[example.com]"})
        EXPECT_EQ(std::nullopt, literalAddress(domain)) << domain;
}

TEST(DomainSyntax, APlainAddressIsReadAsEitherFamily) {
    EXPECT_EQ(kernelForm(AF_INET, "127.0.0.1"), ipAddress("127.0.0.1"));
    EXPECT_EQ(kernelForm(AF_INET6, "fe80::1"), ipAddress("fe80::1"));
    EXPECT_EQ(std::nullopt, ipAddress("[127.0.0.1]"));
    EXPECT_EQ(std::nullopt, ipAddress("localhost"));
    EXPECT_EQ(std::nullopt, ipAddress(""));
}

} // namespace
