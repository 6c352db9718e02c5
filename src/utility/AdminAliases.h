// The administrator's address and the six system aliases that are pointed at it.
//
// adminAliasesFor() is what a run asks for: the six aliases for the address given on the
// command line, or for the stored one when none was, checked as below, and then each entry
// against what Postfix's settings say (postfix/Recipients.h: a recipient that Postfix knows
// where it delivers it, std::invalid_argument), all under the stop policy, since that runs
// Postfix's programs. Postfix's settings are asked where an entry that names one of the aliased
// accounts comes back into the table (domainsToAsk, postfix/LocalDomains.h) only for such an
// address; their failures pass (PostfixConfigurationError).
//
// adminAddressFromArgument() checks the argument (checkArgumentBeforeConversion,
// std::invalid_argument) and then converts the domain of each of its entries to the ASCII form
// (IdnaError when one cannot be), keeping the separators between them as given; the check comes
// first so that bytes that are not UTF-8 are refused as such and not as a failed conversion.
// adminAddressFromDatabase() returns the stored value byte for byte and throws
// std::out_of_range when there is none or it is blank, and std::invalid_argument when it is
// longer than the 4095 bytes that the lookup keeps. adminAliases() checks the address it
// is given, from either branch, before any record is formed (std::invalid_argument); for an
// argument that is the value after the conversion, which can turn a full-width "/" or a
// no-break space into ASCII.
#pragma once

#include "address/AddressCheck.h"
#include "postfix/AliasList.h"
#include "postfix/Postconf.h"

#include <optional>
#include <string>

namespace tarvo::mail::postfix {

AliasValue adminAddressFromArgument(const std::string& argument);
AliasValue adminAddressFromDatabase();

AliasList adminAliases(const AliasValue& address, const LocalDelivery& delivery = {});

AliasList adminAliasesFor(const std::optional<std::string>& argument, PostfixSettings& settings);

} // namespace tarvo::mail::postfix
