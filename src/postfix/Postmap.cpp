#include "postfix/Postmap.h"

#include "Configuration.h"
#include "error/PostfixError.h"
#include "error/SystemError.h"
#include "process/FdOwner.h"
#include "stop/StopSignals.h"
#include "syscall/Syscall.h"
#include "text/Text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace tarvo::mail::postfix {

namespace {

// Takes the lock, waiting for its holder as long as postmap may run, or until a stop that ends
// reads ends the wait. A writer holds it for the milliseconds of its write.
void lock(int fd, const std::string& file, int operation) {
    const auto giveUp = std::chrono::steady_clock::now() + config::programTimeout;
    while (::flock(fd, operation | LOCK_NB) != 0) {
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
bool reportsMissingTable(const std::string& errors, const PostfixTable& table) {
    const std::vector<std::string> lines = text::splitLines(errors);
    return !lines.empty() && withoutProgramName(lines.back()) == "fatal: open database " +
                                                                     table.file() + ": " +
                                                                     std::strerror(ENOENT);
}

bool exists(const std::string& file) {
    struct stat info;
    return ::lstat(file.c_str(), &info) == 0;
}

// "postmap -q - MAP..." for the keys, and its outcome; the caller judges it. A map behind
// proxy: is asked directly: proxymap only lends Postfix's daemons its rights, and may not run
// yet.
ProgramOutcome runQuery(const std::vector<std::string>& maps,
                        const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {config::postmapPath, "-q", "-"};
    for (const std::string& map : maps)
        arguments.push_back(map.compare(0, 6, "proxy:") == 0 ? map.substr(6) : map);
    std::vector<char> input;
    for (const std::string& key : keys) {
        input.insert(input.end(), key.begin(), key.end());
        input.push_back('\n');
    }
    return runProgram(arguments, std::move(input), true);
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

ProgramOutcome runPostmapUpdate(const PostfixTable& table, std::vector<char> records) {
    return runProgram({config::postmapPath, "-r", "-i", table.name()}, std::move(records), false);
}

ProgramOutcome runPostmapBuild(const PostfixTable& table) {
    return runProgram({config::postmapPath, table.name()}, {}, false);
}

namespace {

// "postmap -s" of a table that cannot be listed: a cdb: table before Postfix 3.8.
bool cannotList(const ProgramOutcome& outcome) {
    return outcome.exitedWith(1) &&
           outcome.errors.find("sequence operation is not supported") != std::string::npos;
}

} // namespace

std::map<std::string, std::string> tableEntries(const PostfixTable& table) {
    const auto list = [](const std::string& map) {
        return runProgram({config::postmapPath, "-s", map}, {}, true);
    };
    if (exists(table.file())) {
        const ProgramOutcome outcome = list(table.name());
        if (!cannotList(outcome) || !exists(table.path()))
            return valuesFound(outcome);
    }
    if (!exists(table.path()))
        return {};
    return valuesFound(list("texthash:" + table.path()));
}

void lockTable(const PostfixTable& table, int operation, FdOwner& owner) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the open up; postmap then
    // says what is wrong with it.
    const std::string file = table.lockFile();
    const int fd =
        retryOnEintr([&] { return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    // A reader leaves a file that cannot be opened (gone, no permission) to postmap to
    // report.
    if (fd == -1 && operation == LOCK_SH)
        return;
    if (fd == -1)
        throw SystemError("open " + file);
    owner.own(fd);
    lock(fd, file, operation);
}

std::map<std::string, std::string> queryMap(const std::string& map,
                                            const std::vector<std::string>& keys) {
    return queryMaps({map}, keys);
}

std::map<std::string, std::string> queryMaps(const std::vector<std::string>& maps,
                                             const std::vector<std::string>& keys) {
    if (maps.empty() || keys.empty())
        return {};
    return valuesFound(runQuery(maps, keys));
}

std::map<std::string, std::string> lookupMap(const PostfixTable& table,
                                             const std::vector<std::string>& keys) {
    // postmap would also send its fatal report about the missing file to the mail log: a
    // look that changes nothing should leave nothing there. It still says so itself when
    // the file goes in between.
    if (!exists(table.file()))
        return {};
    FdOwner held;
    lockTable(table, LOCK_SH, held);
    const ProgramOutcome outcome = runQuery({table.name()}, keys);
    // A table whose file went in between: postmap says so, and none of the keys is there.
    if (outcome.exitedWith(1) && outcome.output.empty() &&
        reportsMissingTable(outcome.errors, table))
        return {};
    return valuesFound(outcome);
}

} // namespace tarvo::mail::postfix
