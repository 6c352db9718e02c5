// Whether the domain of an alias entry is one that Postfix delivers to as written.
//
// isHostName() is true for a host name as Postfix's parser takes it and as mail servers and
// registries accept it: labels of ASCII letters, digits and hyphens, none empty (but for
// the final dot of a fully qualified name), none longer than 63 characters or beginning or
// ending with a hyphen, at most 255 characters in all, and not all digits (Postfix refuses
// those as numeric). Postfix also takes "_", which no mail server's host name may hold.
// Whether an "xn--" label names anything is InternationalDomain.h's question.
// isAddressLiteral() is true for "[" IPv4 "]" and "[IPv6:" IPv6 "]" as Postfix checks them:
// a dotted quad whose first number is not 0, and an IPv6 address of at most eight fields.
// Neither throws; a non-ASCII name is for the caller to convert first.
#pragma once

#include <string_view>

namespace tarvo::mail::postfix {

bool isHostName(std::string_view domain);
bool isAddressLiteral(std::string_view domain);

} // namespace tarvo::mail::postfix
