// Which domains Postfix delivers back into a table of aliases: at such a domain, an address
// whose local part is one of the table's keys is looked up in the table again.
//
// localDomains(table, settings, domains) is, of the domains given (lower-case ASCII without
// a final dot, or address literals such as "[192.0.2.1]" and "[ipv6:2001:db8::1]"), those
// that are, each with the setting that makes it so:
// - where local(8) reads the table (alias_maps names it): the names in mydestination, those
//   that its /file/name patterns hold (read as Postfix reads them) and those that its lookup
//   tables know (asked with postmap -q); and the literals of the addresses that
//   inet_interfaces and proxy_interfaces name ("all": the host's interface addresses,
//   "loopback-only": its loopback ones, a host name: its addresses, asked of getent within
//   config::programTimeout), within inet_protocols;
// - where the virtual alias lookup reads it (virtual_alias_maps names it): the same and
//   myorigin, since a bare key there matches them all (virtual(5));
// - where both, or neither, read it (vantrel may run before main.cf names it): the same.
// A name without a dot is judged as Postfix completes it (completedDomain()), and the setting
// then says so.
// originDomain() is the domain that myorigin names (Debian's names a file whose first line
// holds it), as the domains given are written.
// completedDomain() is a domain as Postfix completes it before it decides where mail goes:
// ".$mydomain" added to a name without a dot where append_dot_mydomain is "yes".
// destinationDomains() is, of the domains given, those that local(8) delivers: those that
// mydestination names, and the literals of the host's interfaces, as above. listedDomains()
// is those that a domain list such as virtual_alias_domains names, by name, file pattern or
// table key. Both leave the table out of the tables they ask, and name the setting (and file
// or table) that lists each domain.
//
// They raise PostfixConfigurationError when postconf or postmap fail
// (PostfixSettings, queryMap) or when a file that a setting names cannot be read, naming the
// file and the setting: only a regular file is read, and a FIFO, a device or a directory is
// refused at once. They raise tarvo::SystemError "getifaddrs" when the host's addresses cannot
// be listed.
#pragma once

#include "postfix/Postconf.h"

#include <map>
#include <set>
#include <string>

namespace tarvo::mail::postfix {

std::map<std::string, std::string> localDomains(const std::string& table, PostfixSettings& settings,
                                                const std::set<std::string>& domains);
std::string originDomain(PostfixSettings& settings);
std::string completedDomain(const std::string& domain, PostfixSettings& settings);
std::map<std::string, std::string> destinationDomains(const std::string& table,
                                                      PostfixSettings& settings,
                                                      const std::set<std::string>& domains);
std::map<std::string, std::string> listedDomains(const std::string& setting,
                                                 const std::string& table,
                                                 PostfixSettings& settings,
                                                 const std::set<std::string>& domains);

} // namespace tarvo::mail::postfix
