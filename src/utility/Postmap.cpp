#include "utility/Postmap.h"

#include "Configuration.h"
#include "error/PostfixError.h"
#include "process/ProcessParameters.h"
#include "process/ProcessPipe.h"
#include "utility/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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

// hash: and btree: tables keep their entries in PATH.db.
std::string tableFile(const std::string& table) {
    return table.substr(table.find(':') + 1) + ".db";
}

bool tableFileIsMissing(const std::string& table) {
    struct stat info;
    return stat(tableFile(table).c_str(), &info) != 0 && errno == ENOENT;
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
    // A stop now waits for postmap's end, so that no postmap runs on without vantrel.
    const StopSignalsHeld held;
    try {
        outcome.status = pipe.launch();
    } catch (const process::TimeoutError&) {
        outcome.timedOut = true;
    }
    return outcome;
}

} // namespace

std::string PostmapOutcome::failureReport() const {
    if (timedOut)
        return "postmap did not end within " + std::to_string(config::postmapTimeout.count()) +
               " seconds" + (errors.empty() ? "" : ":\n" + errors);
    return errors.empty() ? "unknown error" : errors;
}

PostmapOutcome runPostmapUpdate(const std::string& table, std::vector<char> records) {
    return runPostmap(Command(config::postmapPath, "-r", "-i", table), std::move(records), false);
}

std::map<std::string, std::string> lookupMap(const std::string& table,
                                             const std::vector<std::string>& keys) {
    // postmap would also send its fatal report about the missing file to the mail log: a
    // look that changes nothing should leave nothing there. It still says so itself when
    // the file goes in between.
    if (tableFileIsMissing(table))
        return {};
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
    if (!outcome.exitedWith(0))
        throw PostfixConfigurationError(outcome.failureReport());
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
