// The write of a table that takes no single change (cdb:, PostfixTable.h): built whole, with
// every other key it holds kept, and swapped in whole.
//
// rebuildTable() holds the table's lock exclusively for the whole of it, so that two rebuilds
// never lose each other's keys; lists what the table holds (tableEntries of Postmap.h: its
// file, else the source file beside it); writes the source file PATH anew, those entries
// but the records' keys, then the records ("key value" lines, as records are fed to
// postmap), into a file of its own in the table's directory, synced and renamed over PATH, so
// that PATH is never half written; and runs "postmap cdb:PATH" on it, which builds PATH.tmp
// and renames it over PATH.cdb: a reader finds the old table or the new one, never a missing
// or half-built one. It returns postmap's outcome, for the caller to judge as a write's.
//
// It throws PostfixConfigurationError for a key or value that a source file cannot hold
// (a key with a blank or that begins with "#", a value with a line break); tarvo::SystemError
// for a failed write of the source file or a lock that cannot be taken; and passes on
// tableEntries()'s and the process pipe's failures. The table is then as it was.
#pragma once

#include "postfix/PostfixProgram.h"
#include "postfix/PostfixTable.h"

#include <string>
#include <vector>

namespace tarvo::mail::postfix {

// records: the "key value\n" lines that replace those of their keys.
ProgramOutcome rebuildTable(const PostfixTable& table, const std::vector<char>& records);

} // namespace tarvo::mail::postfix
