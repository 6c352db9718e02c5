#include "postfix/LocalDomains.h"

#include "address/DomainSyntax.h"
#include "address/EntryParts.h"
#include "error/PostfixError.h"
#include "error/SystemError.h"
#include "postfix/Postmap.h"
#include "process/FdOwner.h"
#include "syscall/RegularFile.h"
#include "syscall/Syscall.h"
#include "text/Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvo::mail::postfix {

namespace {

// A name of Postfix's settings as the entries' domains are compared; one that has no ASCII
// form is kept as written, and so equals none of them.
std::string normalName(const std::string& name) {
    return normalDomain(name).value_or(name);
}

// The text of a file that a setting names. Only a regular file is read, opened without
// blocking: a FIFO in its place would hold the run up for good, with the stop signals held.
std::string settingFileText(const std::string& file, const std::string& setting) {
    const auto unreadable = [&](const char* why) {
        return PostfixConfigurationError(file + ", which " + setting +
                                         " names, cannot be read: " + why);
    };
    const int fd = openRegularFile(file.c_str());
    if (fd == -1)
        throw unreadable(errno != 0 ? std::strerror(errno) : "not a regular file");
    FdOwner owner;
    owner.own(fd);
    std::string text;
    char chunk[8192];
    for (;;) {
        const ssize_t count = retryOnEintr([&] { return ::read(fd, chunk, sizeof chunk); });
        if (count == -1)
            throw unreadable(std::strerror(errno));
        if (count == 0)
            return text;
        text.append(chunk, static_cast<std::size_t>(count));
    }
}

// The patterns of a /file/name pattern: lists, as in main.cf, and "#" comments.
std::vector<std::string> patternsIn(const std::string& file, const std::string& setting) {
    std::vector<std::string> patterns;
    for (const std::string& line : text::splitLines(settingFileText(file, setting)))
        for (const std::string& pattern : listOf(line.substr(0, line.find('#'))))
            patterns.push_back(pattern);
    return patterns;
}

// myorigin is a name, or a file whose first line names it (Debian's /etc/mailname).
std::string originName(const std::string& value) {
    if (value.empty() || value.front() != '/')
        return value;
    const std::vector<std::string> words = patternsIn(value, "myorigin");
    return words.empty() ? "" : words.front();
}

IpAddress addressOf(const sockaddr* socket) {
    IpAddress address{socket->sa_family};
    if (address.family == AF_INET)
        std::memcpy(address.bytes, &reinterpret_cast<const sockaddr_in*>(socket)->sin_addr, 4);
    else
        std::memcpy(address.bytes, &reinterpret_cast<const sockaddr_in6*>(socket)->sin6_addr, 16);
    return address;
}

// The host's interface addresses, or only its loopback ones.
std::vector<IpAddress> interfaceAddresses(bool loopbackOnly) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        throw SystemError("getifaddrs");
    std::vector<IpAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const sockaddr* socket = entry->ifa_addr;
        if (socket && (socket->sa_family == AF_INET || socket->sa_family == AF_INET6) &&
            (!loopbackOnly || (entry->ifa_flags & IFF_LOOPBACK)))
            addresses.push_back(addressOf(socket));
    }
    freeifaddrs(list);
    return addresses;
}

// The addresses of host names, as the system's resolver gives them, asked of getent in a
// child under the bound of Postfix's programs: a resolver that does not answer cannot hold
// the run up, with the stop signals held, for longer than they may run.
std::vector<IpAddress> resolvedAddresses(const std::vector<std::string>& names) {
    // "ADDRESS  STREAM name", and a line for each other socket type; a name that has no
    // address gives none, as it names none to Postfix.
    std::vector<IpAddress> addresses;
    for (const std::string& line : getentLines("ahosts", names)) {
        if (const std::optional<IpAddress> address =
                ipAddress(line.substr(0, line.find_first_of(" \t"))))
            addresses.push_back(*address);
    }
    return addresses;
}

// The addresses that inet_interfaces or proxy_interfaces name, as Postfix reads them: "all",
// "loopback-only", addresses (IPv6 ones may stand in brackets) and host names.
std::vector<IpAddress> namedAddresses(const std::string& value) {
    std::vector<IpAddress> addresses;
    std::vector<std::string> names;
    for (std::string item : listOf(value)) {
        if (item == "all" || item == "loopback-only") {
            const std::vector<IpAddress> found = interfaceAddresses(item == "loopback-only");
            addresses.insert(addresses.end(), found.begin(), found.end());
            continue;
        }
        if (item.size() > 2 && item.front() == '[' && item.back() == ']')
            item = item.substr(1, item.size() - 2);
        if (const std::optional<IpAddress> address = ipAddress(item))
            addresses.push_back(*address);
        else
            names.push_back(item);
    }
    const std::vector<IpAddress> resolved = resolvedAddresses(names);
    addresses.insert(addresses.end(), resolved.begin(), resolved.end());
    return addresses;
}

// Whether inet_protocols lets Postfix use the address's family.
bool protocolAllowed(const std::string& protocols, int family) {
    for (const std::string& protocol : listOf(text::lowerCase(protocols)))
        if (protocol == "all" || (protocol == "ipv4" && family == AF_INET) ||
            (protocol == "ipv6" && family == AF_INET6))
            return true;
    return false;
}

// The domains given, and those of them found local, with the setting that makes each so.
class Finding {
public:
    explicit Finding(const std::set<std::string>& domains) {
        for (const std::string& domain : domains)
            (domain.front() == '[' ? m_literals : m_names).insert(domain);
    }

    const std::set<std::string>& literals() const { return m_literals; }
    const std::map<std::string, std::string>& local() const { return m_local; }

    // The names still to be found, for a lookup table to be asked.
    std::vector<std::string> namesLeft() const {
        std::vector<std::string> left;
        for (const std::string& name : m_names)
            if (!m_local.count(name))
                left.push_back(name);
        return left;
    }

    // A name of a domain list: "example.com", or ".example.com" for its subdomains.
    void matchPattern(const std::string& pattern, const std::string& setting) {
        const std::string name = normalName(pattern);
        if (name.empty() || name.front() == '!')
            return;
        for (const std::string& domain : m_names)
            if (domain == name ||
                (name.front() == '.' && domain.size() > name.size() &&
                 domain.compare(domain.size() - name.size(), name.size(), name) == 0))
                found(domain, setting);
    }

    void found(const std::string& domain, const std::string& setting) {
        m_local.emplace(domain, setting);
    }

private:
    std::set<std::string> m_names;
    std::set<std::string> m_literals;
    std::map<std::string, std::string> m_local;
};

// The names, file patterns and table keys of a domain list such as mydestination; the table
// itself, which virtual_alias_domains names by default where virtual_alias_maps does, holds
// aliases, not domains.
void findInList(Finding& finding, const std::string& setting, const std::string& table,
                PostfixSettings& settings) {
    // "mydestination (/etc/postfix/domains)": the setting, and the file or table in it.
    const auto through = [&setting](const std::string& where) {
        return std::string(setting).append(" (").append(where).append(")");
    };
    std::vector<std::string> tables;
    for (const std::string& item : listOf(settings.value(setting))) {
        if (item.front() == '/') {
            for (const std::string& pattern : patternsIn(item, setting))
                finding.matchPattern(pattern, through(item));
        } else if (item.find(':') != std::string::npos) {
            if (!isTableMap(item, table))
                tables.push_back(item);
        } else {
            finding.matchPattern(item, setting);
        }
    }
    for (const std::string& map : tables) {
        const std::vector<std::string> names = finding.namesLeft();
        if (names.empty())
            return;
        for (const auto& [name, value] : queryMap(map, names))
            finding.found(name, through(map));
    }
}

void findInInterfaces(Finding& finding, PostfixSettings& settings) {
    const std::string& protocols = settings.value("inet_protocols");
    for (const char* setting : {"inet_interfaces", "proxy_interfaces"}) {
        const std::vector<IpAddress> addresses = namedAddresses(settings.value(setting));
        for (const std::string& literal : finding.literals()) {
            const std::optional<IpAddress> address = literalAddress(literal);
            if (!address || !protocolAllowed(protocols, address->family))
                continue;
            for (const IpAddress& own : addresses)
                if (own == *address)
                    finding.found(literal, setting);
        }
    }
}

} // namespace

std::string originDomain(PostfixSettings& settings) {
    return normalName(originName(settings.value("myorigin")));
}

std::string completedDomain(const std::string& domain, PostfixSettings& settings) {
    if (domain.front() == '[' || domain.find('.') != std::string::npos ||
        text::lowerCase(settings.value("append_dot_mydomain")) != "yes")
        return domain;
    const std::string mydomain = normalName(settings.value("mydomain"));
    return mydomain.empty() ? domain : domain + "." + mydomain;
}

std::map<std::string, std::string> listedDomains(const std::string& setting,
                                                 const std::string& table,
                                                 PostfixSettings& settings,
                                                 const std::set<std::string>& domains) {
    Finding finding(domains);
    if (!domains.empty())
        findInList(finding, setting, table, settings);
    return finding.local();
}

std::map<std::string, std::string> destinationDomains(const std::string& table,
                                                      PostfixSettings& settings,
                                                      const std::set<std::string>& domains) {
    Finding finding(domains);
    if (domains.empty())
        return {};
    findInList(finding, "mydestination", table, settings);
    if (!finding.literals().empty())
        findInInterfaces(finding, settings);
    return finding.local();
}

std::map<std::string, std::string> localDomains(const std::string& table, PostfixSettings& settings,
                                                const std::set<std::string>& domains) {
    if (domains.empty())
        return {};
    // Postfix decides with the domain that append_dot_mydomain makes of a name without a dot.
    std::map<std::string, std::vector<std::string>> givenAs;
    for (const std::string& domain : domains)
        givenAs[completedDomain(domain, settings)].push_back(domain);
    std::set<std::string> completed;
    for (const auto& [name, given] : givenAs)
        completed.insert(name);
    std::map<std::string, std::string> found = destinationDomains(table, settings, completed);
    const bool readByLocal = namesTable(settings.value("alias_maps"), table);
    const bool readByVirtual = namesTable(settings.value("virtual_alias_maps"), table);
    if (readByVirtual || !readByLocal) {
        const std::string origin = originDomain(settings);
        if (completed.count(origin))
            found.emplace(origin, "myorigin");
    }
    std::map<std::string, std::string> local;
    for (const auto& [name, setting] : found)
        for (const std::string& given : givenAs.at(name))
            local.emplace(given, given == name ? setting
                                               : std::string("append_dot_mydomain completes to ")
                                                     .append(name)
                                                     .append(", which ")
                                                     .append(setting));
    return local;
}

} // namespace tarvo::mail::postfix
