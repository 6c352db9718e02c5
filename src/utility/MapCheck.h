// mapChanges(): what writing the alias records would change in a Postfix table, found out
// without writing it.
//
// The table is asked once for the current values of the records' aliases
// (lookupMap of Postmap.h), and each is compared with the address as postmap would store
// it: postmap drops the spaces around a value. The result has one line per alias whose value
// would change, in the records' order: "alias: old -> new", with "(none)" for an alias that
// the table lacks (all of them when the table does not exist yet); it is empty when the
// table already holds every record. Failures of the lookup propagate unchanged
// (PostfixConfigurationError and those of the process pipe).
#pragma once

#include "utility/AdminAliases.h"

#include <string>
#include <vector>

namespace tarvo::mail::postfix {

std::vector<std::string> mapChanges(const std::string& table, const AliasList& aliases);

} // namespace tarvo::mail::postfix
