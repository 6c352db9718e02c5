// The administrator's address and the six system aliases that are pointed at it.
//
// adminAddressFromArgument() converts the domain to its ASCII form (IdnaError when it
// cannot); adminAddressFromDatabase() returns the stored value byte for byte and throws
// std::out_of_range when there is none. adminAliases() refuses an address with a line feed
// (std::invalid_argument), which would split its record and add aliases of its own.
#pragma once

#include <list>
#include <string>
#include <utility>

namespace tarvo::mail::postfix {

using AliasRecord = std::pair<std::string, std::string>; // alias name, target address
using AliasList = std::list<AliasRecord>;

std::string adminAddressFromArgument(const std::string& argument);
std::string adminAddressFromDatabase();

AliasList adminAliases(const std::string& address);

} // namespace tarvo::mail::postfix
