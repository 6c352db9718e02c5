// What an administrator's address must be before it goes into the alias table.
//
// Postfix reads an alias's value as a list of entries separated by commas and whitespace,
// and takes each entry on its own as a recipient, a file, a command or an include. So an
// AliasValue is split the same way, once, and every entry is checked and converted on its
// own. converted() makes the value that a conversion of each entry gives, the separators
// between them kept; what a conversion makes of an entry is split again, since it may hold
// a separator now (a no-break space becomes a space).
//
// checkAddressAsStored() judges the value as it will be stored and throws
// std::invalid_argument, with a message that says why and names the entry at fault, for a
// value that postmap would skip with only a warning or that Postfix would not deliver to as
// the addresses it spells:
// - bytes that are not valid UTF-8, a control character, a character that no reader sees
//   and a look-alike of "@" (Characters.h);
// - an entry whose first character is "-" (Postfix refuses such recipients,
//   allow_min_user), "|", "/" or "~", or that starts with ":include:" in any case (the alias
//   would run a command, write a file, write a file under a home directory or read a list);
// - an entry with "@" that does not hold exactly one, with text on both sides: a lone "@"
//   is the null address, and "a@", "@b" or "a@b@c" cannot be delivered as written;
// - any of " \ ( ) < > : ; which Postfix's RFC 822 parsing of the value would take for
//   quoting, an escape, a comment, angle brackets or a group, and so could hide one of the
//   entries above (a colon is kept inside an address literal, "[IPv6:2001:db8::1]");
// - "%" or "!" before the domain, which Postfix takes for a route to another recipient
//   ("victim%evil.example@localhost", "evil.example!victim"), and "[" or "]" there;
// - an entry that names one of the aliased accounts other than root, in any case and with or
//   without an address extension (LocalDelivery::extensionDelimiters), alone, at
//   "localhost" or at one of the domains that Postfix's settings make local
//   (LocalDelivery::domains, the setting named): Postfix would look its alias up again and
//   discard or bounce root's mail;
// - a domain that is neither a host name nor an address literal (DomainSyntax.h), judged
//   in its ASCII form;
// - a domain that the conversion to the ASCII form (IDNA2003) would turn into another than
//   IDNA2008 names, and an "xn--" label that is the ASCII form of no name that IDNA2008
//   allows (InternationalDomain.h);
// - an entry that begins or ends with "." with only whitespace between it and its
//   neighbour, which Postfix joins into one address;
// - a local part of more than 64 bytes, which RFC 5321 does not allow.
// Spaces and commas between entries and non-ASCII characters are kept.
// domainsToAsk() is what Postfix's settings must be asked about for the value to be judged:
// the domains of its entries that name such an account, or may with an extension, other than
// "localhost" (lower-case ASCII without a final dot, an address literal as written in lower
// case), possibly none when only the extension is in question; nothing at all when no entry
// names such an account, and the settings cannot change the verdict.
// checkArgumentBeforeConversion() is the part of the check that holds before the domains are
// converted: the characters, each entry's kind and specials, so that an argument that is
// not UTF-8 is refused as such and not as a failed conversion, and whether the conversion
// would turn a domain into another. refuseEntry() throws the refusal of an entry, for a why
// that reads after "which", the entry shown as Characters.h's shownEntry() shows it; the
// checks of what Postfix's settings say of an entry (postfix/Recipients.h) throw it too.
// isBlankAddress() is true for
// a text that is empty once its spaces and commas are removed, which counts as no address.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::mail::postfix {

class AliasValue {
public:
    explicit AliasValue(std::string text);

    const std::string& text() const noexcept { return m_text; }
    // The entries in their order, each a view into text().
    std::vector<std::string_view> entries() const;

    AliasValue converted(const std::function<std::string(std::string_view)>& convert) const;

private:
    using Span = std::pair<std::size_t, std::size_t>; // where an entry begins, its length

    AliasValue(std::string text, std::vector<Span> entries);

    std::string m_text;
    std::vector<Span> m_entries;
};

// What Postfix's own settings say of entries that name an aliased account (the run asks them,
// postfix/LocalDomains.h): the characters that begin an address extension
// (recipient_delimiter), and the domains at which such an entry comes back into the table,
// each with the setting that makes it so, in the form of domainsToAsk(). Without them only
// an entry alone or at "localhost", without an extension, comes back.
struct LocalDelivery {
    std::string extensionDelimiters;
    std::map<std::string, std::string> domains;
};

std::optional<std::set<std::string>> domainsToAsk(const AliasValue& address);

[[noreturn]] void refuseEntry(std::string_view entry, const std::string& why);
void checkArgumentBeforeConversion(const AliasValue& argument);
void checkAddressAsStored(const AliasValue& address, const LocalDelivery& delivery = {});
bool isBlankAddress(const std::string& address);

} // namespace tarvo::mail::postfix
