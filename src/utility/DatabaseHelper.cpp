#include "utility/DatabaseHelper.h"

#include "error/PostfixError.h"
#include "postfix/Postmap.h"
#include "postfix/TableRebuild.h"
#include "postfix/TableState.h"
#include "utility/StopPolicy.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace tarvo::mail::postfix {

namespace {

// postmap makes the table's file, but only in a directory that exists; without one it says
// no more than that it cannot open the table.
void checkTableDirectory(const PostfixTable& table) {
    const std::string directory = table.directory();
    struct stat info;
    if (::stat(directory.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw PostfixConfigurationError("the table's directory " + directory +
                                            " is not a directory");
        return;
    }
    // Any other failure (no permission to look) is postmap's to report.
    if (errno == ENOENT || errno == ENOTDIR)
        throw PostfixConfigurationError("the table's directory " + directory + " does not exist");
}

// A postmap ended at its deadline may be waiting for a creation file that an earlier one
// left; one that ran out of space may have left it itself.
std::string leftCreationFile(const PostfixTable& table, const ProgramOutcome& outcome) {
    if (!outcome.timedOut && outcome.errors.find(std::strerror(ENOSPC)) == std::string::npos)
        return "";
    const std::string file = table.creationFile();
    struct stat info;
    if (file.empty() || ::lstat(file.c_str(), &info) != 0)
        return "";
    return file + " is left from a postmap that did not finish, and every postmap that makes "
                  "the table waits for it to go: remove it when no postmap runs.\n";
}

} // namespace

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

std::vector<char> DatabaseHelper::formCheckedRecords(const PostfixTable& table, Cursor first,
                                                     const Cursor& end) {
    // A pipe takes a write of up to PIPE_BUF bytes whole; more could leave a run that is
    // killed while feeding with some aliases given to postmap and others not.
    std::vector<char> records;
    formAllRecords(records, first, end);
    if (records.size() > PIPE_BUF)
        throw std::invalid_argument(
            "the administrator's e-mail address is too long: the aliases take " +
            std::to_string(records.size()) + " bytes, more than the " + std::to_string(PIPE_BUF) +
            " that reach postmap in one write");
    checkTableDirectory(table);
    return records;
}

std::vector<std::string> DatabaseHelper::checkMap(const PostfixTable& table, Cursor first,
                                                  const Cursor& end) {
    if (first == end)
        return {};
    formCheckedRecords(table, first, end);
    return mapChanges(table, first, end);
}

void DatabaseHelper::updateMap(const PostfixTable& table, Cursor first, const Cursor& end) {
    if (first == end)
        return;
    const std::vector<char> records = formCheckedRecords(table, first, end);
    // At most PIPE_BUF bytes: a copy for the one write to postmap costs nothing.
    const ProgramOutcome outcome = table.takesSingleChanges() ? runPostmapUpdate(table, records)
                                                              : rebuildTable(table, records);
    // A death by a signal fails as well, though its exit-code byte is 0.
    if (outcome.exitedWith(0))
        return;
    // A stop ends the reading back, and the sentence says so.
    const std::string state =
        stopPolicy::whileReadingBack([&] { return tableState(table, first, end); });
    throw outcome.failure(leftCreationFile(table, outcome) + state + "\n");
}

} // namespace tarvo::mail::postfix
