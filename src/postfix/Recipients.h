// Whether Postfix delivers each entry of the administrator's address to a recipient that it
// knows, and not back into the table by way of a virtual alias.
//
// checkRecipients() follows each entry as Postfix would carry root's mail to it:
// - its domain as Postfix completes it (completedDomain(), append_dot_mydomain); a bare name
//   is at myorigin, and local(8) delivers it;
// - through virtual_alias_maps, which cleanup(8) asks for every recipient, in virtual(5)'s
//   order: the address, the address without its extension, at a domain that local(8)
//   delivers the local part with and without it, then the domain's catch-all "@domain";
//   again for each address found, up to virtual_alias_recursion_limit levels and
//   virtual_alias_expansion_limit addresses, an address that leads to itself ending there;
// - to the recipient that each address found last names, by its domain's address class:
//   - where local(8) delivers it (a bare name, or a domain of destinationDomains()): a key of
//     alias_maps, with or without its extension, or an account (getent passwd, without it,
//     in lower case, as local(8) asks); one of the aliased accounts is a loop (root too,
//     where a virtual alias leads to it: its alias leads back to the entry);
//   - at a domain of virtual_alias_domains: none, for virtual_alias_maps had no answer;
//   - at a domain of virtual_mailbox_domains: a key of virtual_mailbox_maps (the address,
//     without its extension, "@domain");
//   - elsewhere: delivered by another host, and not checked.
// The table itself is left out of every map asked: its keys are the aliased accounts, which
// the address check refuses, and a run is about to write it. The lookups of one level are made
// in one postmap for each setting, and the accounts are asked in one getent.
//
// It refuses the first entry that ends at a recipient that Postfix does not know, in a loop
// or past a limit with refuseEntry() (std::invalid_argument), naming where virtual_alias_maps
// leads it and which of its maps does. PostfixConfigurationError when postconf, postmap or
// getent fail or a file that a setting names cannot be read; the failures of the process pipe
// pass (tarvo::SystemError).
#pragma once

#include "postfix/Postconf.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::mail::postfix {

void checkRecipients(const std::vector<std::string_view>& entries, const std::string& table,
                     PostfixSettings& settings);

} // namespace tarvo::mail::postfix
