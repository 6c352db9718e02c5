// The records that vantrel writes into a table of aliases and looks up there: each an alias
// (the table's key) and the address it points at (its value), in a list of fixed order.
#pragma once

#include <list>
#include <string>
#include <utility>

namespace tarvo::mail::postfix {

using AliasRecord = std::pair<std::string, std::string>; // alias name, target address
using AliasList = std::list<AliasRecord>;

} // namespace tarvo::mail::postfix
