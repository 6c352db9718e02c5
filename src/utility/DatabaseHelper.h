// tarvo::mail::postfix::DatabaseHelper: writes the alias records into a Postfix table.
//
// A record is "alias address\n": the alias name, one space, the address, one line feed,
// nothing quoted. formAllRecords() forms every record of a range into one chunk, which
// updateMap() hands to postmap (runPostmapUpdate) as its only one, so that the records reach
// postmap in one write: a vantrel killed at any moment has given it all or none.
//
// updateMap() first makes the checks that hold before postmap runs: records that would not
// reach postmap in one write (PIPE_BUF bytes) are refused with std::invalid_argument, and a
// table directory that does not exist (postmap would only say that it cannot open the
// table) with PostfixConfigurationError. checkMap() makes the same checks, so that a check
// fails where a write would, and then, instead of writing, lists the aliases that a write
// would change (mapChanges of postfix/TableState.h).
//
// updateMap() writes a table that takes single changes with "postmap -r -i", and rebuilds one
// that does not (postfix/TableRebuild.h). It throws PostfixConfigurationError unless postmap
// exits with status 0. postmap writes a hash: table in place, a page at a time, so a failed
// or killed postmap can leave some aliases new and others old: the report is what postmap said on
// its standard error (ProgramOutcome::failureReport), then, when postmap ran out of time or space
// and left Berkeley DB's creation file, a line that names it, and last a line that says what the
// table now holds (tableState of postfix/TableState.h, read back under the same bounds, and ended
// by a stop as a read is: utility/StopPolicy.h); each line ends with a line feed. The failures of
// the process pipe pass unchanged.
#pragma once

#include "postfix/PostfixTable.h"
#include "utility/AdminAliases.h"

#include <string>
#include <vector>

namespace tarvo::mail::postfix {

class DatabaseHelper {
public:
    using Cursor = AliasList::const_iterator;

    DatabaseHelper() = delete;

    // Appends the record under the cursor to the buffer and advances the cursor. Returns
    // false when that record was the last one. The cursor must not be at the end.
    static bool formRecord(std::vector<char>& buffer, Cursor& cursor, const Cursor& end);
    // Appends every record of the range, which must not be empty.
    static void formAllRecords(std::vector<char>& buffer, Cursor cursor, const Cursor& end);

    static std::vector<std::string> checkMap(const PostfixTable& table, Cursor first,
                                             const Cursor& end);
    static void updateMap(const PostfixTable& table, Cursor first, const Cursor& end);

private:
    static std::vector<char> formCheckedRecords(const PostfixTable& table, Cursor first,
                                                const Cursor& end);
};

} // namespace tarvo::mail::postfix
