// tarvo::mail::postfix::DatabaseHelper: writes alias records into a Postfix table.
//
// A record is "alias address\n": the alias name, one space, the address, one line feed,
// nothing quoted. formAllRecords() forms every record of a range into one chunk, which
// updateMap() hands to the pipe as its only one, so that the records reach postmap in one
// write and a run killed at any moment leaves the table all old or all new.
// updateMap() feeds the records to "postmap -r -i TABLE" and throws
// PostfixConfigurationError with what postmap said on its standard error (or "unknown
// error") unless it exits with status 0; a postmap still running after
// config::postmapTimeout is killed and reported as "postmap did not end within N seconds",
// followed by a colon, a line feed and what it said, if it said anything. Records that
// would not reach postmap in one write (PIPE_BUF bytes) are refused with
// std::invalid_argument before anything runs.
#pragma once

#include "Configuration.h"
#include "error/PostfixError.h"
#include "process/ProcessParameters.h"
#include "process/ProcessPipe.h"

#include <cassert>
#include <climits>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tarvo::mail::postfix {

class DatabaseHelper {
public:
    DatabaseHelper() = delete;

    // Appends the record under the cursor to the buffer and advances the cursor. Returns
    // false when that record was the last one. The cursor must not be at the end.
    template <typename It>
    static bool formRecord(std::vector<char>& buffer, It& cursor, const It& end) {
        assert(cursor != end);
        const auto& [alias, address] = *cursor;
        buffer.insert(buffer.end(), alias.begin(), alias.end());
        buffer.push_back(' ');
        buffer.insert(buffer.end(), address.begin(), address.end());
        buffer.push_back('\n');
        return ++cursor != end;
    }

    // Appends every record of the range, which must not be empty.
    template <typename It>
    static void formAllRecords(std::vector<char>& buffer, It cursor, const It& end) {
        while (formRecord(buffer, cursor, end)) {
        }
    }

    template <typename It>
    static void updateMap(const std::string& table, It first, const It& end) {
        if (first == end)
            return;
        // A pipe takes a write of up to PIPE_BUF bytes whole; more could leave a run that is
        // killed while feeding with some aliases new and some old.
        std::vector<char> records;
        formAllRecords(records, first, end);
        if (records.size() > PIPE_BUF)
            throw std::invalid_argument(
                "the administrator's e-mail address is too long: the aliases take " +
                std::to_string(records.size()) + " bytes, more than the " +
                std::to_string(PIPE_BUF) + " that reach postmap in one write");
        process::Pipe pipe;
        pipe.addProcess(
            process::Parameters<process::PipeProcessFlags>(config::postmapPath, "-r", "-i", table));
        // The one and only chunk.
        pipe.m_stdin = {process::PIPE_FD, [&records](std::vector<char>& buffer) {
                            buffer.swap(records);
                            return false;
                        }};
        std::string errors;
        pipe.m_stderr = {process::PIPE_FD, [&errors](const std::vector<char>& chunk) {
                             errors.append(chunk.begin(), chunk.end());
                         }};
        pipe.m_timeout = config::postmapTimeout;
        int status;
        try {
            status = pipe.launch();
        } catch (const process::TimeoutError&) {
            throw PostfixConfigurationError("postmap did not end within " +
                                            std::to_string(config::postmapTimeout.count()) +
                                            " seconds" + (errors.empty() ? "" : ":\n" + errors));
        }
        // A death by a signal fails as well, though its exit-code byte is 0.
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            throw PostfixConfigurationError(errors.empty() ? "unknown error" : errors);
    }
};

} // namespace tarvo::mail::postfix
