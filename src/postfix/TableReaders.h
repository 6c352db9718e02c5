// Whether Postfix takes the aliases from a table. It does only where alias_maps (read by
// local(8)) or virtual_alias_maps (the virtual alias lookup, which comes first) names the
// table, with or without proxy:, and then only an alias for which no map asked before it
// answers: one before it in the same list, or any of virtual_alias_maps when the table is in
// alias_maps. An answer that leads only to aliases of the table, alone or at "localhost",
// ends in the table anyway (Debian's /etc/aliases holds "postmaster: root").
//
// readerWarnings() has a line for each thing that keeps Postfix from taking the aliases
// given from the table, saying what to change in main.cf: that neither setting names it; for
// each map asked before it that answers for some of them, which and with what; and for such
// a map that cannot be asked, why not. Empty when Postfix takes them all from the table.
// PostfixSettings's failures pass (PostfixConfigurationError, tarvo::SystemError).
#pragma once

#include "postfix/Postconf.h"

#include <string>
#include <vector>

namespace tarvo::mail::postfix {

std::vector<std::string> readerWarnings(const std::string& table, PostfixSettings& settings,
                                        const std::vector<std::string>& aliases);

} // namespace tarvo::mail::postfix
