// vantrel's client of the Postfix program postmap: running it on the alias table, what a run
// gave back, and the reading of what it said.
//
// runPostmapUpdate() feeds records to one "postmap -r -i TABLE" and returns its outcome,
// which the caller judges. lookupMap() feeds keys to one "postmap -q - TABLE" and returns the
// values found, by key; a key that the table lacks, or a table whose file does not exist yet
// (postmap is then not run), gives none. The lookup holds the table's file under a shared
// lock (flock, the lock postmap takes: shared for each key it looks up, exclusive for the
// whole of a write) from before postmap starts until it has ended, so that its keys are read
// from one state of the table, never half of one write and half of the next; it waits for a
// writer's lock at most config::postmapTimeout. Both feed their input in one chunk and give postmap
// config::postmapTimeout: one still running then is killed, and its outcome says so. The
// stop signals are the caller's to hold (utility/StopPolicy.h).
//
// fatalLines() is the lines of a report from postmap that say "fatal:", one a line: why it
// gave up, after what may be pages of warnings. The PostfixConfigurationErrors of this
// client and of its callers carry them as their cause().
//
// lookupMap() throws PostfixConfigurationError with the outcome's failureReport() when
// postmap fails for any other reason than a key not found or the table's file missing, when
// its output is not "key<TAB>value" lines, and when a writer holds the lock past the wait;
// tarvo::SystemError "flock FILE" when the lock cannot be taken at all. Both pass on the failures
// of the process pipe (tarvo::SystemError, among them "execv" when postmap cannot be started).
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

// The file of a hash: table, PATH.db, and the one that Berkeley DB writes a new table into
// before it renames it to that: DIRECTORY/__db.NAME.db. A postmap stopped while it creates a
// table leaves the second behind, and every later postmap that creates one waits for it to go.
std::string tableFile(const std::string& table);
std::string creationFile(const std::string& table);

std::string fatalLines(const std::string& report);

PostmapOutcome runPostmapUpdate(const std::string& table, std::vector<char> records);

std::map<std::string, std::string> lookupMap(const std::string& table,
                                             const std::vector<std::string>& keys);

} // namespace tarvo::mail::postfix
