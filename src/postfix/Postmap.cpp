#include "postfix/Postmap.h"

#include "Configuration.h"
#include "error/PostfixError.h"
#include "error/SystemError.h"
#include "postfix/StopSignals.h"
#include "process/FdOwner.h"
#include "process/Syscall.h"
#include "text/Text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <utility>

namespace tarvo::mail::postfix {

namespace {

// Takes the shared lock of the table's file, waiting for a writer as long as postmap may
// run, or until a stop ends the wait. A writer holds it for the milliseconds of its write.
void lockShared(int fd, const std::string& file) {
    const auto giveUp = std::chrono::steady_clock::now() + config::programTimeout;
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw SystemError("flock " + file);
        throwIfStopped();
        if (std::chrono::steady_clock::now() >= giveUp)
            throw PostfixConfigurationError(file + " stayed locked by a writer for " +
                                            std::to_string(config::programTimeout.count()) +
                                            " seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// postmap -q ends with status 1 and, as its last line, "postmap: fatal: open database
// FILE: No such file or directory" when the table's file is not there.
bool reportsMissingTable(const std::string& errors, const std::string& table) {
    const std::vector<std::string> lines = text::splitLines(errors);
    return !lines.empty() && withoutProgramName(lines.back()) == "fatal: open database " +
                                                                     tableFile(table) + ": " +
                                                                     std::strerror(ENOENT);
}

// "postmap -q - MAP" for the keys, and its outcome; the caller judges it.
ProgramOutcome runQuery(const std::string& map, const std::vector<std::string>& keys) {
    std::vector<char> input;
    for (const std::string& key : keys) {
        input.insert(input.end(), key.begin(), key.end());
        input.push_back('\n');
    }
    return runPostfixProgram({config::postmapPath, "-q", "-", map}, std::move(input), true);
}

// The values that a query found: one "key<TAB>value" line for each key found, the key as it
// was asked for. Status 1 says that none was found, or, with more than warnings, that the
// query failed.
std::map<std::string, std::string> valuesFound(const ProgramOutcome& outcome) {
    std::map<std::string, std::string> values;
    if (outcome.exitedWith(1) && outcome.output.empty() && onlyWarnings(outcome.errors))
        return values;
    if (!outcome.exitedWith(0))
        throw outcome.failure();
    for (const std::string& line : text::splitLines(outcome.output)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            throw PostfixConfigurationError("postmap -q gave a line without a tab: " + line);
        values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

} // namespace

// hash: and btree: tables keep their entries in PATH.db.
std::string tableFile(const std::string& table) {
    return table.substr(table.find(':') + 1) + ".db";
}

std::string creationFile(const std::string& table) {
    const std::string file = tableFile(table);
    const std::size_t slash = file.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return file.substr(0, nameAt) + "__db." + file.substr(nameAt);
}

ProgramOutcome runPostmapUpdate(const std::string& table, std::vector<char> records) {
    return runPostfixProgram({config::postmapPath, "-r", "-i", table}, std::move(records), false);
}

std::map<std::string, std::string> queryMap(const std::string& map,
                                            const std::vector<std::string>& keys) {
    return valuesFound(runQuery(map, keys));
}

std::map<std::string, std::string> lookupMap(const std::string& table,
                                             const std::vector<std::string>& keys) {
    // postmap would also send its fatal report about the missing file to the mail log: a
    // look that changes nothing should leave nothing there. It still says so itself when
    // the file goes in between. Non-blocking, so that a FIFO in the file's place cannot
    // hold the open up; postmap then says what is wrong with it.
    const std::string file = tableFile(table);
    FdOwner lock;
    const int fd =
        retryOnEintr([&] { return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd == -1 && errno == ENOENT)
        return {};
    // A file that cannot be opened (no permission) is postmap's to report.
    if (fd != -1) {
        lock.own(fd);
        lockShared(fd, file);
    }
    const ProgramOutcome outcome = runQuery(table, keys);
    // A table whose file went in between: postmap says so, and none of the keys is there.
    if (outcome.exitedWith(1) && outcome.output.empty() &&
        reportsMissingTable(outcome.errors, table))
        return {};
    return valuesFound(outcome);
}

} // namespace tarvo::mail::postfix
