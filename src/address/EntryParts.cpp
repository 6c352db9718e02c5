/*
 * Splits an alias value into entries and each entry into local part and domain, strips the address
 * extension, tells the aliased system accounts apart and reduces a domain to its compared form.
 * The views returned point into the caller's text, which must outlive them; only normalDomain()
 * builds a new string, through asciiForm().
 */
#include "address/EntryParts.h"

#include "address/InternationalDomain.h"
#include "address/SystemAccounts.h"
#include "text/Text.h"

#include <algorithm>
#include <iterator>

namespace tarvo::mail::postfix {

using text::equalsIgnoringCase;

std::vector<std::string_view> entriesOf(std::string_view list) {
    return text::words(list, ", \t\n\v\f\r");
}

EntryParts partsOf(std::string_view entry) {
    // The first "@" splits, so "a@b@c" gives local part "a" and domain "b@c".
    const std::string_view::size_type at = entry.find('@');
    if (at == std::string_view::npos)
        return {entry, std::nullopt};
    return {entry.substr(0, at), entry.substr(at + 1)};
}

std::string_view withoutExtension(std::string_view local, std::string_view delimiters) {
    if (delimiters.empty() || equalsIgnoringCase(local, "postmaster") ||
        equalsIgnoringCase(local, "mailer-daemon"))
        return local;
    // The length checks need a name after "owner-" or before "-request", so a bare "owner-" is
    // still cut at its hyphen.
    if (delimiters.find('-') != std::string_view::npos &&
        ((local.size() > 6 && equalsIgnoringCase(local.substr(0, 6), "owner-")) ||
         (local.size() > 8 && equalsIgnoringCase(local.substr(local.size() - 8), "-request"))))
        return local;
    // With delimiters "+", "user+tag" gives "user"; where no delimiter occurs, find_first_of gives
    // npos and substr keeps the whole local part.
    return local.substr(0, local.find_first_of(delimiters));
}

bool isAliasedAccount(std::string_view name) {
    return std::any_of(std::begin(systemAccounts), std::end(systemAccounts),
                       [name](const char* account) { return equalsIgnoringCase(name, account); });
}

bool isAnotherAlias(std::string_view name) {
    return isAliasedAccount(name) && !equalsIgnoringCase(name, "root");
}

std::optional<std::string> normalDomain(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    return asciiForm(domain);
}

} // namespace tarvo::mail::postfix
