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
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return isLetterOrDigit(c) || c == '-'; });
}

// Postfix's check of a dotted quad, with inet_pton's refusal of leading zeros on top.
bool isIpv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && text.front() != '0';
}

// inet_pton's IPv6, within Postfix's limits: at most seven colons, and an IPv4 tail that
// Postfix's own check takes.
bool isIpv6(const std::string& text) {
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1 ||
        std::count(text.begin(), text.end(), ':') > 7)
        return false;
    const std::string::size_type tail = text.rfind(':');
    return text.find('.') == std::string::npos || isIpv4(text.substr(tail + 1));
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
        if (!isLabel(domain.substr(begin, end - begin)))
            return false;
        if (end == std::string_view::npos)
            return true;
        begin = end + 1;
    }
}

bool isAddressLiteral(std::string_view domain) {
    if (domain.size() < 2 || domain.front() != '[' || domain.back() != ']')
        return false;
    const std::string inside(domain.substr(1, domain.size() - 2));
    if (inside.size() > 5 && text::equalsIgnoringCase(inside.substr(0, 5), "IPv6:"))
        return isIpv6(inside.substr(5));
    return isIpv4(inside);
}

} // namespace tarvo::mail::postfix
