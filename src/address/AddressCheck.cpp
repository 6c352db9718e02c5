#include "address/AddressCheck.h"

#include "address/Characters.h"
#include "address/DomainSyntax.h"
#include "address/EntryParts.h"
#include "address/InternationalDomain.h"
#include "address/SystemAccounts.h"
#include "text/Text.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tarvo::mail::postfix {

namespace {

using text::equalsIgnoringCase;

// RFC 5321 (4.5.3.1.1); the large mail providers refuse longer local parts.
constexpr std::size_t localPartLimit = 64;

const char subject[] = "the administrator's e-mail address";

// Where each entry of a text begins and how long it is.
std::vector<std::pair<std::size_t, std::size_t>> entrySpans(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::string_view entry : entriesOf(text))
        spans.emplace_back(static_cast<std::size_t>(entry.data() - text.data()), entry.size());
    return spans;
}

void checkCharacters(const std::string& address) {
    const std::string why = valueCharacterRefusal(address);
    if (!why.empty())
        throw std::invalid_argument(std::string(subject) + " " + why);
}

// Postfix parses an alias's value by the rules of RFC 822, which give these characters a
// meaning: it drops quote marks and comments, escapes, takes what stands in angle brackets
// and opens groups, and only then looks at an entry's first character. ""|cmd, <|cmd>,
// (x)|cmd, \|cmd or g:|cmd; would run a command that the other checks never saw.
const char rfc822Specials[] = "\"\\()<>:;";

// Where a domain literal such as "[IPv6:2001:db8::1]" begins, when the entry's domain is
// one: Postfix reads it whole, its colons included.
std::string_view::size_type domainLiteralStart(std::string_view entry) {
    const std::string_view::size_type at = entry.find('@');
    if (at != std::string_view::npos && at + 1 < entry.size() && entry[at + 1] == '[' &&
        entry.back() == ']')
        return at + 1;
    return std::string_view::npos;
}

std::string_view::size_type findSpecial(std::string_view entry) {
    const std::string_view::size_type literal = domainLiteralStart(entry);
    const std::string_view::size_type special =
        entry.substr(0, literal).find_first_of(rfc822Specials);
    if (special != std::string_view::npos || literal == std::string_view::npos)
        return special;
    return entry.find_first_of("\"\\()<>;", literal);
}

// Why Postfix would not take the entry for a plain recipient, by its characters, its first
// one, its RFC 822 specials, its "@" or the length of its local part; empty when it would.
std::string entryRefusal(std::string_view entry) {
    std::string why = entryCharacterRefusal(entry);
    if (!why.empty())
        return why;
    switch (entry.front()) {
    case '-':
        return "begins with \"-\", which Postfix refuses as a recipient";
    case '|':
        return "begins with \"|\": Postfix would run it as a command";
    case '/':
        return "begins with \"/\": Postfix would append mail to it as a file";
    case '~':
        return "begins with \"~\": Postfix would append mail to a file in a home directory";
    default:
        break;
    }
    if (equalsIgnoringCase(entry.substr(0, 9), ":include:"))
        return "begins with \":include:\": Postfix would read addresses from a file";
    const std::string_view::size_type special = findSpecial(entry);
    if (special != std::string_view::npos)
        return std::string("contains \"") + entry[special] +
               "\": quoting, escapes, comments, angle brackets and groups are not accepted";
    const std::string_view::size_type at = entry.find('@');
    if (at != std::string_view::npos &&
        (at == 0 || at + 1 == entry.size() || entry.find('@', at + 1) != std::string_view::npos))
        return "is no address: an entry with \"@\" needs exactly one, with text on both sides";
    const std::size_t localLength = std::min(at, entry.size());
    if (localLength > localPartLimit)
        return "has a local part of " + std::to_string(localLength) + " bytes, more than the " +
               std::to_string(localPartLimit) + " that RFC 5321 allows: mail servers refuse it";
    return "";
}

// Whether the local part may name one of the aliased accounts other than root: it does, or it
// begins with one, which an address extension may follow (recipient_delimiter, which can be any
// character).
bool mayNameAnotherAlias(std::string_view local) {
    return std::any_of(std::begin(systemAccounts), std::end(systemAccounts),
                       [local](const char* account) {
                           const std::string_view name(account);
                           return name != "root" && local.size() >= name.size() &&
                                  equalsIgnoringCase(local.substr(0, name.size()), name);
                       });
}

// Why Postfix would look the alias of the entry's account up again: local(8) looks up the
// whole local part, then the one without its extension. A name alone, or at "localhost", or
// at a domain that Postfix's settings make local (the setting is named); empty when it
// would not.
std::string loopBackRefusal(std::string_view local, std::string_view domain, bool hasDomain,
                            const LocalDelivery& delivery) {
    if (!isAnotherAlias(local) &&
        !isAnotherAlias(withoutExtension(local, delivery.extensionDelimiters)))
        return "";
    const char why[] = "names an account whose alias vantrel sets";
    const char what[] = ": Postfix would discard or bounce root's mail";
    const std::optional<std::string> normal = normalDomain(domain);
    if (!hasDomain || normal == "localhost")
        return std::string(why) + what;
    if (!normal)
        return "";
    const auto found = delivery.domains.find(*normal);
    if (found == delivery.domains.end())
        return "";
    return std::string(why) + ", at a domain that " + found->second + " makes local" + what;
}

// Why Postfix would not deliver to the domain as written, or not to the domain meant; empty
// when it would. A stored value may hold a domain in UTF-8, which Postfix converts to its
// ASCII form and then checks.
std::string domainRefusal(std::string_view domain) {
    const char notADomain[] = "has a domain that is neither a host name nor an address "
                              "literal: Postfix would bounce root's mail as bad syntax";
    if (domain.front() == '[')
        return literalAddress(domain) ? "" : notADomain;
    // Without one ASCII form, the two standards differ, or IDNA2003 cannot convert it.
    const std::optional<std::string> ascii = asciiForm(domain);
    if (!ascii) {
        const std::string why = conversionRefusal(domain);
        return why.empty() ? notADomain : why;
    }
    return isHostName(*ascii) ? asciiFormRefusal(domain) : notADomain;
}

// Why Postfix would deliver root's mail elsewhere than the entry says, or not at all; empty
// when it delivers to the entry as written. The entry has passed entryRefusal().
std::string storedEntryRefusal(std::string_view entry, const LocalDelivery& delivery) {
    const std::string_view::size_type at = entry.find('@');
    const std::string_view local = entry.substr(0, at);
    const std::string_view::size_type route = local.find_first_of("%!");
    if (route != std::string_view::npos)
        return std::string("holds \"") + local[route] +
               "\" before its domain: Postfix would route it to another recipient";
    const std::string_view::size_type bracket = local.find_first_of("[]");
    if (bracket != std::string_view::npos)
        return std::string("contains \"") + local[bracket] +
               "\" outside an address literal: Postfix would not read the entry as written";
    const std::string_view domain =
        at == std::string_view::npos ? std::string_view() : entry.substr(at + 1);
    std::string why = loopBackRefusal(local, domain, at != std::string_view::npos, delivery);
    if (why.empty() && at != std::string_view::npos)
        why = domainRefusal(domain);
    return why;
}

// Postfix's parser joins two entries with only whitespace between them when a dot stands at
// the join: "a@example.com ./x" becomes "a@example.com./x".
void checkJoin(std::string_view before, std::string_view after) {
    const std::string_view between(before.data() + before.size(),
                                   after.data() - before.data() - before.size());
    if (between.find(',') != std::string_view::npos)
        return;
    if (after.front() == '.')
        refuseEntry(after, "begins with \".\": Postfix would join it to the entry before it");
    if (before.back() == '.')
        refuseEntry(before, "ends with \".\": Postfix would join it to the entry after it");
}

// Before the conversion: whether it would make another domain of the entry's. The entry
// has passed entryRefusal(), so an "@" in it is its only one.
std::string conversionRefusalOf(std::string_view entry) {
    const std::string_view::size_type at = entry.find('@');
    return at == std::string_view::npos ? "" : conversionRefusal(entry.substr(at + 1));
}

// Every entry; as it will be stored when `delivery` is given.
void checkEntries(const AliasValue& address, const LocalDelivery* delivery) {
    const bool asStored = delivery != nullptr;
    const std::vector<std::string_view> entries = address.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string why = entryRefusal(entries[i]);
        if (why.empty())
            why = asStored ? storedEntryRefusal(entries[i], *delivery)
                           : conversionRefusalOf(entries[i]);
        if (!why.empty())
            refuseEntry(entries[i], why);
        if (asStored && i > 0)
            checkJoin(entries[i - 1], entries[i]);
    }
}

} // namespace

AliasValue::AliasValue(std::string text)
    : m_text(std::move(text))
    , m_entries(entrySpans(m_text)) {}

AliasValue::AliasValue(std::string text, std::vector<Span> entries)
    : m_text(std::move(text))
    , m_entries(std::move(entries)) {}

std::vector<std::string_view> AliasValue::entries() const {
    std::vector<std::string_view> entries;
    entries.reserve(m_entries.size());
    for (const auto& [begin, length] : m_entries)
        entries.push_back(std::string_view(m_text).substr(begin, length));
    return entries;
}

AliasValue
AliasValue::converted(const std::function<std::string(std::string_view)>& convert) const {
    std::string text;
    std::vector<Span> entries;
    std::size_t copied = 0;
    for (const auto& [begin, length] : m_entries) {
        text.append(m_text, copied, begin - copied); // the separators, as given
        const std::string entry = convert(std::string_view(m_text).substr(begin, length));
        for (const auto& [at, size] : entrySpans(entry))
            entries.emplace_back(text.size() + at, size);
        text += entry;
        copied = begin + length;
    }
    text.append(m_text, copied);
    return AliasValue(std::move(text), std::move(entries));
}

void refuseEntry(std::string_view entry, const std::string& why) {
    throw std::invalid_argument(std::string(subject) + " has the entry \"" + shownEntry(entry) +
                                "\", which " + why);
}

void checkArgumentBeforeConversion(const AliasValue& argument) {
    checkCharacters(argument.text());
    checkEntries(argument, nullptr);
}

void checkAddressAsStored(const AliasValue& address, const LocalDelivery& delivery) {
    checkCharacters(address.text());
    checkEntries(address, &delivery);
}

std::optional<std::set<std::string>> domainsToAsk(const AliasValue& address) {
    std::optional<std::set<std::string>> domains;
    for (const std::string_view entry : address.entries()) {
        const std::string_view::size_type at = entry.find('@');
        const std::string_view local = entry.substr(0, at);
        if (!mayNameAnotherAlias(local))
            continue;
        const std::optional<std::string> domain =
            at == std::string_view::npos ? std::nullopt : normalDomain(entry.substr(at + 1));
        // Refused whatever Postfix's settings say.
        if (isAnotherAlias(local) && (at == std::string_view::npos || domain == "localhost"))
            continue;
        if (!domains)
            domains.emplace();
        if (domain && *domain != "localhost")
            domains->insert(*domain);
    }
    return domains;
}

// Spaces and commas only, not every separator: the others are control characters, which the
// check refuses with a message of their own.
bool isBlankAddress(const std::string& address) {
    return address.find_first_not_of(" ,") == std::string::npos;
}

} // namespace tarvo::mail::postfix
