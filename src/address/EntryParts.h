// The parts of an alias entry as Postfix reads them, for the checks of the address and for
// the lookups that Postfix's settings call for (postfix/Recipients.h).
//
// entriesOf() splits an address list (an alias value, a map's answer) into its entries, as
// Postfix's tokenizer does: at commas and at what isspace() calls space in the C locale.
// partsOf() splits an entry at its "@": the local part, and the domain when there is one.
// withoutExtension() is the local part without its address extension, as Postfix splits it
// (split_addr()): at the first of the delimiters (recipient_delimiter), but for postmaster
// and mailer-daemon themselves, and, where "-" is a delimiter, for owner-NAME and
// NAME-request. isAliasedAccount() is whether a name is one of the aliased accounts, in any
// case; isAnotherAlias() whether it is one other than root: as an entry of root's alias,
// Postfix would look its alias up in the table again, while root's leads to itself, which
// local(8) delivers to root's mailbox. normalDomain() is a domain as
// Postfix compares it: lower-case ASCII without a final dot; std::nullopt for one that has no
// ASCII form, or two (address/InternationalDomain.h). None throws but std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::mail::postfix {

struct EntryParts {
    std::string_view local;
    std::optional<std::string_view> domain;
};

std::vector<std::string_view> entriesOf(std::string_view list);
EntryParts partsOf(std::string_view entry);
std::string_view withoutExtension(std::string_view local, std::string_view delimiters);
bool isAliasedAccount(std::string_view name);
bool isAnotherAlias(std::string_view name);
std::optional<std::string> normalDomain(std::string_view domain);

} // namespace tarvo::mail::postfix
