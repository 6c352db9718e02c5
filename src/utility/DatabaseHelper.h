// tarvo::mail::postfix::DatabaseHelper: writes the alias records into a Postfix table.
//
// A record is "alias address\n": the alias name, one space, the address, one line feed,
// nothing quoted. formAllRecords() forms every record of a range into one chunk, which
// updateMap() hands to postmap (runPostmapUpdate) as its only one, so that the records reach
// postmap in one write and a run killed at any moment leaves the table all old or all new.
// updateMap() throws PostfixConfigurationError with what postmap said on its standard error
// (PostmapOutcome::failureReport) unless postmap exits with status 0. Records that would not
// reach postmap in one write (PIPE_BUF bytes) are refused with std::invalid_argument before
// anything runs. The failures of the process pipe pass unchanged.
#pragma once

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

    static void updateMap(const std::string& table, Cursor first, const Cursor& end);
};

} // namespace tarvo::mail::postfix
