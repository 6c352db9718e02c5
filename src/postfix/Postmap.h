// vantrel's client of the Postfix program postmap (run as PostfixProgram.h says): the write
// of the alias table, and lookups in it and in other maps.
//
// runPostmapUpdate() feeds records to one "postmap -r -i TABLE" and returns its outcome,
// which the caller judges. queryMap() feeds keys to one "postmap -q - MAP" and returns the
// values found, by key; a key that the map lacks gives none. lookupMap() does so in a hash:
// table, where a table whose file does not exist yet gives none (postmap is then not run),
// and holds the table's file under a shared lock (flock, the lock postmap takes: shared for
// each key it looks up, exclusive for the whole of a write) from before postmap starts
// until it has ended, so that its keys are read from one state of the table, never half of
// one write and half of the next; it waits for a writer's lock at most
// config::programTimeout, or until a stop that ends reads comes (RunStopped). The stop
// signals are the caller's to hold (utility/StopPolicy.h).
//
// queryMap() and lookupMap() throw PostfixConfigurationError with the outcome's
// failureReport() (its fatalLines() the cause) when postmap fails for any other reason than
// a key not found or, for lookupMap(), the table's file missing, and when its output is not
// "key<TAB>value" lines; lookupMap() also when a writer holds the lock past the wait, and
// tarvo::SystemError "flock FILE" when the lock cannot be taken at all. All pass on the
// failures of the process pipe (tarvo::SystemError, among them "execv" when postmap cannot
// be started).
#pragma once

#include "postfix/PostfixProgram.h"

#include <map>
#include <string>
#include <vector>

namespace tarvo::mail::postfix {

// The file of a hash: table, PATH.db, and the one that Berkeley DB writes a new table into
// before it renames it to that: DIRECTORY/__db.NAME.db. A postmap stopped while it creates a
// table leaves the second behind, and every later postmap that creates one waits for it to go.
std::string tableFile(const std::string& table);
std::string creationFile(const std::string& table);

ProgramOutcome runPostmapUpdate(const std::string& table, std::vector<char> records);

std::map<std::string, std::string> queryMap(const std::string& map,
                                            const std::vector<std::string>& keys);
std::map<std::string, std::string> lookupMap(const std::string& table,
                                             const std::vector<std::string>& keys);

} // namespace tarvo::mail::postfix
