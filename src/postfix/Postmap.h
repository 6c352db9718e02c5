// vantrel's client of the Postfix program postmap (run as PostfixProgram.h says): the write
// of the alias table, and lookups in it and in other maps.
//
// runPostmapUpdate() feeds records to one "postmap -r -i TABLE" and returns its outcome,
// which the caller judges; runPostmapBuild() runs "postmap TABLE", which builds the table
// whole from its source file. tableEntries() lists every key and value of a table
// ("postmap -s"): of its file where there is one, else, or where this postmap cannot list
// the file (cdb: before Postfix 3.8), of its source file, read as Postfix reads one
// (texthash:); none when neither exists. queryMap() feeds keys to one "postmap -q - MAP" and
// returns the values found, by key; a key that the map lacks gives none. queryMaps() asks a
// list of maps in one postmap, as Postfix asks them, the first that has a key giving its
// value (none is run for no map or no key). A map behind proxy: is asked directly.
// lookupMap() does so in the alias table (PostfixTable.h), where a table whose file does not
// exist yet gives none (postmap is then not run), and holds its lock file shared (flock, the
// lock postmap takes on a table that takes single changes: shared for each key it looks up,
// exclusive for the whole of a write; vantrel's own on one that it rebuilds) from before
// postmap starts
// until it has ended, so that its keys are read from one state of the table, never half of
// one write and half of the next; it waits for a writer's lock at most
// config::programTimeout, as lockTable() does for a lock of either kind, held by the owner
// given (which a shared lock leaves empty where the lock file cannot be opened: postmap then
// says why), or until a stop that ends reads comes (RunStopped). The stop signals are the
// caller's to hold (utility/StopPolicy.h).
//
// queryMap(), queryMaps() and lookupMap() throw PostfixConfigurationError with the outcome's
// failureReport() (its fatalLines() the cause) when postmap fails for any other reason than
// a key not found or, for lookupMap(), the table's file missing, and when its output is not
// "key<TAB>value" lines; lookupMap() also when a writer holds the lock past the wait, and
// tarvo::SystemError "flock FILE" when the lock cannot be taken at all. All pass on the
// failures of the process pipe (tarvo::SystemError, among them "execv" when postmap cannot
// be started).
#pragma once

#include "postfix/PostfixProgram.h"
#include "postfix/PostfixTable.h"
#include "process/FdOwner.h"

#include <map>
#include <string>
#include <vector>

namespace tarvo::mail::postfix {

ProgramOutcome runPostmapUpdate(const PostfixTable& table, std::vector<char> records);
ProgramOutcome runPostmapBuild(const PostfixTable& table);
std::map<std::string, std::string> tableEntries(const PostfixTable& table);

std::map<std::string, std::string> queryMap(const std::string& map,
                                            const std::vector<std::string>& keys);
std::map<std::string, std::string> queryMaps(const std::vector<std::string>& maps,
                                             const std::vector<std::string>& keys);
std::map<std::string, std::string> lookupMap(const PostfixTable& table,
                                             const std::vector<std::string>& keys);
// LOCK_SH or LOCK_EX.
void lockTable(const PostfixTable& table, int operation, FdOwner& owner);

} // namespace tarvo::mail::postfix
