// tarvo::mail::postfix::DatabaseHelper: writes alias records into a Postfix table, and reads
// back what the table holds for a list of keys.
//
// A record is "alias address\n": the alias name, one space, the address, one line feed,
// nothing quoted. formAllRecords() forms every record of a range into one chunk, which
// updateMap() hands to the pipe as its only one, so that the records reach postmap in one
// write and a run killed at any moment leaves the table all old or all new.
// updateMap() feeds the records to "postmap -r -i TABLE" and throws
// PostfixConfigurationError with what postmap said on its standard error (or "unknown
// error") unless it exits with status 0. Records that would not reach postmap in one write
// (PIPE_BUF bytes) are refused with std::invalid_argument before anything runs.
// lookupMap() feeds the keys to one "postmap -q - TABLE" and returns the values found; a key
// that the table lacks, or a table that does not exist yet (then postmap is not run), gives
// none. Any other failure of postmap, or output that is not "key<TAB>value" lines, is a
// PostfixConfigurationError. For both, a postmap still running after config::postmapTimeout is
// killed and reported as "postmap did not end within N seconds", followed by a colon, a line feed
// and what it said, if it said anything.
#pragma once

#include "Configuration.h"
#include "error/PostfixError.h"
#include "process/ProcessParameters.h"

#include <cassert>
#include <climits>
#include <map>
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
        const PostmapOutcome outcome = runPostmap(
            process::Parameters<process::PipeProcessFlags>(config::postmapPath, "-r", "-i", table),
            std::move(records), false);
        // A death by a signal fails as well, though its exit-code byte is 0.
        if (!outcome.exitedWith(0))
            throw PostfixConfigurationError(outcome.failureReport());
    }

    static std::map<std::string, std::string> lookupMap(const std::string& table,
                                                        const std::vector<std::string>& keys);

private:
    // What one run of postmap gave back: its raw wait status, what it wrote on its standard
    // output (only when asked for; otherwise that goes where vantrel's goes) and on its
    // standard error.
    struct PostmapOutcome {
        int status = -1;
        std::string output;
        std::string errors;

        bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
        std::string failureReport() const { return errors.empty() ? "unknown error" : errors; }
    };

    // Runs postmap as described, fed the input in one chunk, within config::postmapTimeout.
    static PostmapOutcome runPostmap(const process::Parameters<process::PipeProcessFlags>& command,
                                     std::vector<char> input, bool collectOutput);
};

} // namespace tarvo::mail::postfix
