// What a Postfix table holds for the alias records, against what writing them would store,
// found out without writing.
//
// The table is asked once for the current values of the records' aliases (lookupMap of
// Postmap.h, one read under the table's lock), and each is compared with the address as
// postmap would store it: postmap drops the spaces around a value.
//
// mapChanges() has one line per alias whose value would change, in the records' order:
// "alias: old -> new", with "(none)" for an alias that the table lacks (all of them when the
// table does not exist yet); it is empty when the table already holds every record. Failures
// of the lookup propagate unchanged (PostfixConfigurationError, tarvo::SystemError).
//
// tableState() is one sentence, for the report of a failed write: the table holds the new
// address for every alias, the old values for every one (which), a mix (which hold which),
// or it could not be read (and why, in a line). It throws nothing but std::bad_alloc.
#pragma once

#include "postfix/AliasList.h"
#include "postfix/PostfixTable.h"

#include <string>
#include <vector>

namespace tarvo::mail::postfix {

// The records are taken from a list of them as a range, in its order.
std::vector<std::string> mapChanges(const PostfixTable& table, AliasList::const_iterator first,
                                    AliasList::const_iterator end);

std::string tableState(const PostfixTable& table, AliasList::const_iterator first,
                       AliasList::const_iterator end);

} // namespace tarvo::mail::postfix
