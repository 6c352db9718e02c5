// vantrel's client of the Postfix program postmap: running it on the alias table, what a run
// gave back, and the reading of what it said.
//
// runPostmapUpdate() feeds records to one "postmap -r -i TABLE" and returns its outcome,
// which the caller judges. lookupMap() feeds keys to one "postmap -q - TABLE" and returns the
// values found, by key; a key that the table lacks, or a table whose file does not exist yet
// (postmap is then not run), gives none. Both feed their input in one chunk and give postmap
// config::postmapTimeout: one still running then is killed, and its outcome says so. While
// postmap runs, the stop signals are held (StopSignalsHeld).
//
// lookupMap() throws PostfixConfigurationError with the outcome's failureReport() when
// postmap fails for any other reason than a key not found or the table's file missing, and
// when its output is not "key<TAB>value" lines. Both pass on the failures of the process
// pipe (tarvo::SystemError, among them "execv" when postmap cannot be started).
#pragma once

#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tarvo::mail::postfix {

// What one run of postmap gave back: its raw wait status (-1 when it was killed at the
// deadline), what it wrote on its standard output (only for a lookup; an update leaves that
// to vantrel's) and on its standard error.
struct PostmapOutcome {
    int status = -1;
    bool timedOut = false;
    std::string output;
    std::string errors;

    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    // What postmap said, or "unknown error"; after the deadline "postmap did not end within N
    // seconds", followed by a colon, a line feed and what it said, if it said anything.
    std::string failureReport() const;
};

PostmapOutcome runPostmapUpdate(const std::string& table, std::vector<char> records);

std::map<std::string, std::string> lookupMap(const std::string& table,
                                             const std::vector<std::string>& keys);

} // namespace tarvo::mail::postfix
