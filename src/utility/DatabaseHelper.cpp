#include "utility/DatabaseHelper.h"

#include "error/PostfixError.h"
#include "utility/Postmap.h"

#include <cassert>
#include <climits>
#include <stdexcept>
#include <utility>

namespace tarvo::mail::postfix {

bool DatabaseHelper::formRecord(std::vector<char>& buffer, Cursor& cursor, const Cursor& end) {
    assert(cursor != end);
    const auto& [alias, address] = *cursor;
    buffer.insert(buffer.end(), alias.begin(), alias.end());
    buffer.push_back(' ');
    buffer.insert(buffer.end(), address.begin(), address.end());
    buffer.push_back('\n');
    return ++cursor != end;
}

void DatabaseHelper::formAllRecords(std::vector<char>& buffer, Cursor cursor, const Cursor& end) {
    while (formRecord(buffer, cursor, end)) {
    }
}

void DatabaseHelper::updateMap(const std::string& table, Cursor first, const Cursor& end) {
    if (first == end)
        return;
    // A pipe takes a write of up to PIPE_BUF bytes whole; more could leave a run that is
    // killed while feeding with some aliases new and some old.
    std::vector<char> records;
    formAllRecords(records, first, end);
    if (records.size() > PIPE_BUF)
        throw std::invalid_argument(
            "the administrator's e-mail address is too long: the aliases take " +
            std::to_string(records.size()) + " bytes, more than the " + std::to_string(PIPE_BUF) +
            " that reach postmap in one write");
    const PostmapOutcome outcome = runPostmapUpdate(table, std::move(records));
    // A death by a signal fails as well, though its exit-code byte is 0.
    if (!outcome.exitedWith(0))
        throw PostfixConfigurationError(outcome.failureReport());
}

} // namespace tarvo::mail::postfix
