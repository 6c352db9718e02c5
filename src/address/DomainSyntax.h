// Whether the domain of an alias entry is one that Postfix delivers to as written.
//
// isHostName() is true for a host name as Postfix's parser takes it and as mail servers and
// registries accept it: labels of ASCII letters, digits and hyphens, none empty (but for
// the final dot of a fully qualified name), none longer than 63 characters or beginning or
// ending with a hyphen, at most 255 characters in all, and not all digits (Postfix refuses
// those as numeric). Postfix also takes "_", which no mail server's host name may hold.
// Whether an "xn--" label names anything is InternationalDomain.h's question.
// literalAddress() is the address of a literal "[" IPv4 "]" or "[IPv6:" IPv6 "]" as Postfix
// checks them: a dotted quad whose first number is not 0, and an IPv6 address of at most
// eight fields; std::nullopt for any other domain. ipAddress() is an address written
// plainly, IPv4 or IPv6, as inet_pton reads it, for the addresses of Postfix's settings.
// None throws; a non-ASCII name is for the caller to convert first.
#pragma once

#include <cstring>
#include <optional>
#include <string_view>

namespace tarvo::mail::postfix {

// An IPv4 or IPv6 address, as the kernel holds it.
struct IpAddress {
    int family;
    unsigned char bytes[16] = {};

    bool operator==(const IpAddress& other) const {
        return family == other.family && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
    }
};

bool isHostName(std::string_view domain);
std::optional<IpAddress> literalAddress(std::string_view domain);
std::optional<IpAddress> ipAddress(std::string_view text);

} // namespace tarvo::mail::postfix
