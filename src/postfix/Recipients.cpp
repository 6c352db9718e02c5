#include "postfix/Recipients.h"

#include "address/AddressCheck.h"
#include "address/EntryParts.h"
#include "postfix/LocalDomains.h"
#include "postfix/PostfixProgram.h"
#include "postfix/Postmap.h"
#include "text/Text.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace tarvo::mail::postfix {

namespace {

// Postfix's defaults, for a setting that is not a number.
constexpr unsigned defaultRecursionLimit = 1000;
constexpr unsigned defaultExpansionLimit = 1000;

enum class AddressClass { local, virtualAlias, virtualMailbox, elsewhere };

// An address as Postfix carries it: the local part as written, the domain in the form it
// compares (normal and completed); none for a bare name.
struct Recipient {
    std::string local;
    std::optional<std::string> domain;

    std::string address() const { return domain ? local + '@' + *domain : local; }
};

// Where an entry's mail goes: the recipient, and the key of virtual_alias_maps that led there
// (none for the entry itself).
struct Route {
    std::string_view entry;
    Recipient recipient;
    std::string key;
    unsigned depth = 0;
};

unsigned numberOr(const std::string& value, unsigned otherwise) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &end, 10);
    return value.empty() || *end != '\0' || number == 0 || number > 1000000
               ? otherwise
               : static_cast<unsigned>(number);
}

class RecipientCheck {
public:
    RecipientCheck(const std::string& table, PostfixSettings& settings)
        : m_table(table)
        , m_settings(settings)
        , m_delimiters(settings.value("recipient_delimiter")) {}

    void check(const std::vector<std::string_view>& entries) {
        std::vector<Route> routes;
        for (const std::string_view entry : entries)
            if (std::optional<Recipient> recipient = recipientOf(entry))
                routes.push_back({entry, std::move(*recipient), "", 0});
        checkKnown(throughVirtualAliases(std::move(routes)));
    }

private:
    const std::string& m_table;
    PostfixSettings& m_settings;
    const std::string m_delimiters;
    std::map<std::string, AddressClass> m_classes; // by domain
    std::optional<std::string> m_origin;

    // myorigin's domain, which may be read from a file: once.
    const std::string& origin() {
        if (!m_origin)
            m_origin = originDomain(m_settings);
        return *m_origin;
    }

    // The maps of a setting but the table.
    std::vector<std::string> mapsOf(const char* setting) {
        std::vector<std::string> maps;
        for (std::string& map : listOf(m_settings.value(setting)))
            if (!isTableMap(map, m_table))
                maps.push_back(std::move(map));
        return maps;
    }

    // The entry's parts as Postfix carries them; none for a domain that has no ASCII form, which
    // the address check refuses.
    std::optional<Recipient> recipientOf(std::string_view entry) {
        const EntryParts parts = partsOf(entry);
        Recipient recipient{std::string(parts.local), std::nullopt};
        if (parts.domain) {
            const std::optional<std::string> domain = normalDomain(*parts.domain);
            if (!domain)
                return std::nullopt;
            // localhost is this host, completed or not, as the address check takes it: where
            // mydestination does not name its completed form, Postfix delivers it nowhere.
            recipient.domain =
                *domain == "localhost" ? *domain : completedDomain(*domain, m_settings);
        }
        return recipient;
    }

    std::string withoutExtensionOf(const std::string& local) const {
        return std::string(withoutExtension(local, m_delimiters));
    }

    // The address class of each domain of the routes that has none yet, as trivial-rewrite(8)
    // decides it: local first, then virtual alias, then virtual mailbox.
    void classify(const std::vector<Route>& routes) {
        std::set<std::string> domains;
        for (const Route& route : routes)
            if (route.recipient.domain && !m_classes.count(*route.recipient.domain))
                domains.insert(*route.recipient.domain);
        const auto take = [&](const std::map<std::string, std::string>& found,
                              AddressClass addressClass) {
            for (const auto& [domain, setting] : found) {
                m_classes.emplace(domain, addressClass);
                domains.erase(domain);
            }
        };
        // Postfix refuses mail for localhost that it would relay to itself.
        if (domains.erase("localhost"))
            m_classes.emplace("localhost", AddressClass::local);
        take(destinationDomains(m_table, m_settings, domains), AddressClass::local);
        take(listedDomains("virtual_alias_domains", m_table, m_settings, domains),
             AddressClass::virtualAlias);
        take(listedDomains("virtual_mailbox_domains", m_table, m_settings, domains),
             AddressClass::virtualMailbox);
        for (const std::string& domain : domains)
            m_classes.emplace(domain, AddressClass::elsewhere);
    }

    AddressClass classOf(const Recipient& recipient) const {
        return recipient.domain ? m_classes.at(*recipient.domain) : AddressClass::local;
    }

    // The keys of virtual_alias_maps for a recipient, in the order that Postfix asks them. A
    // bare name is at myorigin.
    std::vector<std::string> virtualAliasKeys(const Recipient& recipient) {
        const std::string& local = recipient.local;
        const std::string base = withoutExtensionOf(local);
        const std::string domain = recipient.domain ? *recipient.domain : origin();
        std::vector<std::string> keys;
        if (!domain.empty()) {
            keys.push_back(local + '@' + domain);
            if (base != local)
                keys.push_back(base + '@' + domain);
        }
        if (classOf(recipient) == AddressClass::local) {
            keys.push_back(local);
            if (base != local)
                keys.push_back(base);
        }
        if (!domain.empty())
            keys.push_back('@' + domain);
        return keys;
    }

    // The recipients that virtual_alias_maps finally leads the routes to, one level of them in
    // one postmap.
    std::vector<Route> throughVirtualAliases(std::vector<Route> routes) {
        const std::vector<std::string> maps = mapsOf("virtual_alias_maps");
        if (maps.empty()) {
            classify(routes);
            return routes;
        }
        const unsigned depthLimit =
            numberOr(m_settings.value("virtual_alias_recursion_limit"), defaultRecursionLimit);
        const unsigned countLimit =
            numberOr(m_settings.value("virtual_alias_expansion_limit"), defaultExpansionLimit);
        std::vector<Route> ends;
        while (!routes.empty()) {
            classify(routes);
            std::vector<std::vector<std::string>> keysOfRoute;
            std::set<std::string> keys;
            for (const Route& route : routes) {
                keysOfRoute.push_back(virtualAliasKeys(route.recipient));
                keys.insert(keysOfRoute.back().begin(), keysOfRoute.back().end());
            }
            const std::map<std::string, std::string> answers =
                queryMaps(maps, std::vector<std::string>(keys.begin(), keys.end()));
            std::vector<Route> next;
            for (std::size_t i = 0; i < routes.size(); ++i) {
                const Route& route = routes[i];
                const auto key = std::find_if(
                    keysOfRoute[i].begin(), keysOfRoute[i].end(),
                    [&answers](const std::string& candidate) { return answers.count(candidate); });
                if (key == keysOfRoute[i].end()) {
                    ends.push_back(route);
                    continue;
                }
                if (route.depth + 1 > depthLimit)
                    refuseEntry(route.entry, "leads through virtual_alias_maps deeper than the " +
                                                 std::to_string(depthLimit) +
                                                 " levels of virtual_alias_recursion_limit: "
                                                 "Postfix would bounce root's mail");
                for (const std::string_view found : entriesOf(answers.at(*key))) {
                    std::optional<Recipient> recipient = recipientOf(found);
                    if (!recipient)
                        continue;
                    Route step{route.entry, std::move(*recipient), *key, route.depth + 1};
                    // An address that leads to itself is delivered as it is.
                    if (text::equalsIgnoringCase(step.recipient.address(),
                                                 route.recipient.address()))
                        ends.push_back(std::move(step));
                    else
                        next.push_back(std::move(step));
                }
            }
            if (ends.size() + next.size() > countLimit)
                refuseEntry(next.empty() ? ends.back().entry : next.back().entry,
                            "leads through virtual_alias_maps to more than the " +
                                std::to_string(countLimit) +
                                " addresses of virtual_alias_expansion_limit: Postfix would "
                                "bounce root's mail");
            routes = std::move(next);
        }
        classify(ends);
        return ends;
    }

    // Of the names, those that are accounts, as getent passwd finds them by name. getent takes
    // a number for a user ID: only a line that bears the name asked counts.
    static std::set<std::string> accountsOf(const std::set<std::string>& names) {
        std::set<std::string> accounts;
        for (const std::string& line :
             getentLines("passwd", std::vector<std::string>(names.begin(), names.end()))) {
            std::string name = line.substr(0, line.find(':'));
            if (names.count(name))
                accounts.insert(std::move(name));
        }
        return accounts;
    }

    // The first of the maps that answers for the key, for a refusal to name.
    std::string mapAnswering(const std::vector<std::string>& maps, const std::string& key) {
        for (const std::string& map : maps)
            if (!queryMap(map, {key}).empty())
                return map;
        return "";
    }

    [[noreturn]] void refuse(const Route& route, const std::string& why) {
        if (route.key.empty())
            refuseEntry(route.entry, why);
        const std::string map = mapAnswering(mapsOf("virtual_alias_maps"), route.key);
        refuseEntry(route.entry, "leads through virtual_alias_maps" +
                                     (map.empty() ? "" : " (" + map + ")") + " to \"" +
                                     route.recipient.address() + "\", which " + why);
    }

    // Whether local(8) would look the name up in the table again and come back to the entry:
    // root's own alias leads to itself, but root's alias reached through a virtual alias leads
    // back to that alias.
    static bool namesAliasedAccount(const Route& route, const std::string& name) {
        return route.key.empty() ? isAnotherAlias(name) : isAliasedAccount(name);
    }

    // Each route's recipient is one that Postfix knows where it delivers it. local(8) asks
    // for the name in lower case.
    void checkKnown(const std::vector<Route>& routes) {
        std::set<std::string> accountNames;
        std::set<std::string> mailboxKeys;
        for (const Route& route : routes) {
            const Recipient& recipient = route.recipient;
            const std::string base = withoutExtensionOf(recipient.local);
            switch (classOf(recipient)) {
            case AddressClass::local:
                if (namesAliasedAccount(route, recipient.local) || namesAliasedAccount(route, base))
                    refuse(route, "names an account whose alias vantrel sets: Postfix would "
                                  "bounce root's mail as a mail forwarding loop");
                accountNames.insert(text::lowerCase(base));
                break;
            case AddressClass::virtualAlias:
                refuse(route, "is at a domain that virtual_alias_domains names, and "
                              "virtual_alias_maps has no such address: Postfix would bounce "
                              "root's mail as an unknown user");
            case AddressClass::virtualMailbox:
                mailboxKeys.insert(recipient.address());
                mailboxKeys.insert(base + '@' + *recipient.domain);
                mailboxKeys.insert('@' + *recipient.domain);
                break;
            case AddressClass::elsewhere:
                break;
            }
        }
        const std::set<std::string> accounts = accountsOf(accountNames);
        std::set<std::string> aliasKeys;
        for (const Route& route : routes) {
            const std::string base = text::lowerCase(withoutExtensionOf(route.recipient.local));
            if (classOf(route.recipient) == AddressClass::local && !accounts.count(base)) {
                aliasKeys.insert(text::lowerCase(route.recipient.local));
                aliasKeys.insert(base);
            }
        }
        const std::map<std::string, std::string> aliases = queryMaps(
            mapsOf("alias_maps"), std::vector<std::string>(aliasKeys.begin(), aliasKeys.end()));
        const std::map<std::string, std::string> mailboxes =
            queryMaps(mapsOf("virtual_mailbox_maps"),
                      std::vector<std::string>(mailboxKeys.begin(), mailboxKeys.end()));
        for (const Route& route : routes) {
            const Recipient& recipient = route.recipient;
            const std::string base = withoutExtensionOf(recipient.local);
            const AddressClass addressClass = classOf(recipient);
            if (addressClass == AddressClass::local && !accounts.count(text::lowerCase(base)) &&
                !aliases.count(text::lowerCase(recipient.local)) &&
                !aliases.count(text::lowerCase(base)))
                refuse(route, "is delivered on this host, and no local account or alias has "
                              "this name: Postfix would bounce root's mail as an unknown user");
            if (addressClass == AddressClass::virtualMailbox &&
                !mailboxes.count(recipient.address()) &&
                !mailboxes.count(base + '@' + *recipient.domain) &&
                !mailboxes.count('@' + *recipient.domain))
                refuse(route, "is at a domain that virtual_mailbox_domains names, and "
                              "virtual_mailbox_maps has no such mailbox: Postfix would bounce "
                              "root's mail as an unknown user");
        }
    }
};

} // namespace

void checkRecipients(const std::vector<std::string_view>& entries, const std::string& table,
                     PostfixSettings& settings) {
    if (!entries.empty())
        RecipientCheck(table, settings).check(entries);
}

} // namespace tarvo::mail::postfix
