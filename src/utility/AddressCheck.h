// What an administrator's address must be before it goes into the alias table.
//
// checkAdminAddress() throws std::invalid_argument, with a message that says why, for an
// address that postmap would skip with only a warning or that Postfix would not deliver
// to as an address:
// - bytes that are not valid UTF-8;
// - a control character (U+0000 to U+001F, U+007F): a line feed would split its record
//   and add aliases of its own;
// - an entry of the list (the address may name several, separated by commas) whose first
//   character, after spaces, is "-" (Postfix refuses such recipients, allow_min_user),
//   "|" or "/", or that starts with ":include:" in any case (the alias would run a
//   command, write a file or read a list of addresses);
// - any of " \ ( ) < > : ; which Postfix's RFC 822 parsing of the value would take for
//   quoting, an escape, a comment, angle brackets or a group, and so could hide one of the
//   entries above.
// Spaces inside, commas and non-ASCII characters are kept. isBlankAddress() is true for a
// text that is empty once its spaces and commas are removed, which counts as no address.
#pragma once

#include <string>

namespace tarvo::mail::postfix {

void checkAdminAddress(const std::string& address);
bool isBlankAddress(const std::string& address);

} // namespace tarvo::mail::postfix
