/*
 * Judges a domain as Postfix would. isHostName() checks host-name syntax label by label, and
 * literalAddress() takes a bracketed IPv4 address or an "IPv6:" literal. Both kinds of literal,
 * and ipAddress(), end in parsed(), which asks inet_pton to fill an IpAddress of the given family;
 * the IPv4 and IPv6 helpers add Postfix's extra limits before that call.
 */
#include "address/DomainSyntax.h"

#include "text/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace tarvo::mail::postfix {

namespace {

// ASCII only, whatever the locale.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetterOrDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isLabel(std::string_view label) {
    // A label is 1 to 63 bytes of ASCII letters, digits and hyphens, with no hyphen at either end:
    // "a-b" passes, while "-ab" and "" fail.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return isLetterOrDigit(c) || c == '-'; });
}

std::optional<IpAddress> parsed(int family, const std::string& text) {
    IpAddress address{family};
    // inet_pton returns 1 only when the whole text parses in that family; a 0 or -1 gives no
    // address.
    if (inet_pton(family, text.c_str(), address.bytes) != 1)
        return std::nullopt;
    return address;
}

// Postfix's check of a dotted quad, with inet_pton's refusal of leading zeros on top.
std::optional<IpAddress> ipv4Address(const std::string& text) {
    if (text.empty() || text.front() == '0')
        return std::nullopt;
    return parsed(AF_INET, text);
}

// inet_pton's IPv6, within Postfix's limits: at most seven colons, and an IPv4 tail that
// Postfix's own check takes.
std::optional<IpAddress> ipv6Address(const std::string& text) {
    if (std::count(text.begin(), text.end(), ':') > 7 ||
        (text.find('.') != std::string::npos && !ipv4Address(text.substr(text.rfind(':') + 1))))
        return std::nullopt;
    return parsed(AF_INET6, text);
}

} // namespace

bool isHostName(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    if (domain.empty() || domain.size() > 255)
        return false;
    if (std::all_of(domain.begin(), domain.end(),
                    [](char c) { return c == '.' || c == '-' || isDigit(c); }))
        return false;
    for (std::string_view::size_type begin = 0;;) {
        const std::string_view::size_type end = domain.find('.', begin);
        // On the last label end is npos, so the length wraps large and substr takes the rest; an
        // empty label from ".." or a leading dot fails here.
        if (!isLabel(domain.substr(begin, end - begin)))
            return false;
        if (end == std::string_view::npos)
            return true;
        begin = end + 1;
    }
}

std::optional<IpAddress> literalAddress(std::string_view domain) {
    if (domain.size() < 2 || domain.front() != '[' || domain.back() != ']')
        return std::nullopt;
    const std::string inside(domain.substr(1, domain.size() - 2));
    // The prefix matches in any case and needs at least one character after it; "[IPv6:]" falls to
    // the IPv4 check and is refused there.
    if (inside.size() > 5 && text::equalsIgnoringCase(inside.substr(0, 5), "IPv6:"))
        return ipv6Address(inside.substr(5));
    return ipv4Address(inside);
}

std::optional<IpAddress> ipAddress(std::string_view text) {
    const std::string address(text);
    // Unlike literalAddress(), no brackets and none of Postfix's extra limits; IPv4 is tried
    // first.
    for (const int family : {AF_INET, AF_INET6})
        if (std::optional<IpAddress> found = parsed(family, address))
            return found;
    return std::nullopt;
}

} // namespace tarvo::mail::postfix
