#include "postfix/Postmap.h"

#include "Configuration.h"
#include "error/PostfixError.h"
#include "error/SystemError.h"
#include "process/FdOwner.h"
#include "process/ProcessParameters.h"
#include "process/ProcessPipe.h"
#include "process/Syscall.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <utility>

namespace tarvo::mail::postfix {

namespace {

using Command = process::Parameters<process::PipeProcessFlags>;

// Postfix programs write "NAME: LEVEL: text" on standard error; the text after the name,
// or nothing when the line has no such name.
std::string withoutProgramName(const std::string& line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.find(' ') < colon)
        return "";
    return line.substr(colon + 2);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

bool onlyWarnings(const std::string& errors) {
    for (const std::string& line : splitLines(errors))
        if (withoutProgramName(line).compare(0, 9, "warning: ") != 0)
            return false;
    return true;
}

// Takes the shared lock of the table's file, waiting for a writer as long as postmap may
// run. A writer holds it for the milliseconds of its write.
void lockShared(int fd, const std::string& file) {
    const auto giveUp = std::chrono::steady_clock::now() + config::postmapTimeout;
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw SystemError("flock " + file);
        if (std::chrono::steady_clock::now() >= giveUp)
            throw PostfixConfigurationError(file + " stayed locked by a writer for " +
                                            std::to_string(config::postmapTimeout.count()) +
                                            " seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// postmap -q ends with status 1 and, as its last line, "postmap: fatal: open database
// FILE: No such file or directory" when the table's file is not there.
bool reportsMissingTable(const std::string& errors, const std::string& table) {
    const std::vector<std::string> lines = splitLines(errors);
    return !lines.empty() && withoutProgramName(lines.back()) == "fatal: open database " +
                                                                     tableFile(table) + ": " +
                                                                     std::strerror(ENOENT);
}

// Runs postmap as described, fed the input in one chunk, within config::postmapTimeout.
PostmapOutcome runPostmap(const Command& command, std::vector<char> input, bool collectOutput) {
    PostmapOutcome outcome;
    process::Pipe pipe;
    pipe.addProcess(command);
    // The one and only chunk.
    pipe.m_stdin = {process::PIPE_FD, [&input](std::vector<char>& buffer) {
                        buffer.swap(input);
                        return false;
                    }};
    if (collectOutput)
        pipe.m_stdout = {process::PIPE_FD, [&outcome](const std::vector<char>& chunk) {
                             outcome.output.append(chunk.begin(), chunk.end());
                         }};
    pipe.m_stderr = {process::PIPE_FD, [&outcome](const std::vector<char>& chunk) {
                         outcome.errors.append(chunk.begin(), chunk.end());
                     }};
    pipe.m_timeout = config::postmapTimeout;
    try {
        outcome.status = pipe.launch();
    } catch (const process::TimeoutError&) {
        outcome.timedOut = true;
    }
    return outcome;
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

std::string PostmapOutcome::failureReport() const {
    if (timedOut)
        return "postmap did not end within " + std::to_string(config::postmapTimeout.count()) +
               " seconds" + (errors.empty() ? "" : ":\n" + errors);
    return errors.empty() ? "unknown error" : errors;
}

std::string fatalLines(const std::string& report) {
    std::string fatal;
    for (const std::string& line : splitLines(report))
        if (line.find("fatal:") != std::string::npos)
            fatal += line + '\n';
    return fatal;
}

PostmapOutcome runPostmapUpdate(const std::string& table, std::vector<char> records) {
    return runPostmap(Command(config::postmapPath, "-r", "-i", table), std::move(records), false);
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
    std::vector<char> input;
    for (const std::string& key : keys) {
        input.insert(input.end(), key.begin(), key.end());
        input.push_back('\n');
    }
    const PostmapOutcome outcome =
        runPostmap(Command(config::postmapPath, "-q", "-", table), std::move(input), true);
    std::map<std::string, std::string> values;
    // Status 1 says that none of the keys was found, or, with a fatal report, that the
    // lookup failed: only a missing table is one of the first kind.
    if (outcome.exitedWith(1) && outcome.output.empty() &&
        (onlyWarnings(outcome.errors) || reportsMissingTable(outcome.errors, table)))
        return values;
    if (!outcome.exitedWith(0)) {
        const std::string report = outcome.failureReport();
        throw PostfixConfigurationError(report, fatalLines(report));
    }
    // One "key<TAB>value" line for each key found, the key as it was asked for.
    for (const std::string& line : splitLines(outcome.output)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            throw PostfixConfigurationError("postmap -q gave a line without a tab: " + line);
        values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

} // namespace tarvo::mail::postfix
