// A Postfix lookup table as Postfix will open it: the one value that knows the table's type,
// its files, its lock and whether it takes single changes, so that no caller takes a table's
// name apart.
//
// Postfix 3.11 deprecates the Berkeley DB types hash: and btree:, and its migration
// (`postfix non-bdb enable-redirect`, or enable-reindex) makes every program read hash:PATH
// as $default_database_type:PATH, or as the type that non_bdb_custom_mapping gives for
// "hash:PATH" or, failing that, for "hash". openedType() decides that from the settings;
// asOpened() reads them (PostfixSettings, and the mapping through postmap -q) and gives the
// table that the programs open. A Postfix before 3.11 has none of these settings, and the
// table stays as named. btree: is left as named: vantrel reads no default_cache_db_type.
//
// The types and their files, PATH being the name after the colon:
// - hash:, btree: PATH.db, which postmap writes in place under an exclusive flock of the file
//   and reads under a shared one; Berkeley DB makes a new one in DIRECTORY/__db.NAME.db first
//   (creationFile()), and a postmap stopped then leaves it for every later one to wait on.
// - lmdb: PATH.lmdb, written and read under the same locks; it takes single changes too.
// - cdb: PATH.cdb, which takes no single change: postmap builds it whole from the source
//   file PATH into PATH.tmp and renames that over it, so that a reader never finds it half
//   built or missing and needs no lock. vantrel's own lock on such a table, which keeps two
//   of its rebuilds apart, is the table's directory.
//
// asOpened() throws PostfixConfigurationError for a name without a type, and for a table that
// Postfix opens as a type that vantrel cannot write; it passes on PostfixSettings's failures
// and queryMap's (Postmap.h).
#pragma once

#include "postfix/Postconf.h"

#include <string>

namespace tarvo::mail::postfix {

// The type that Postfix opens a table of `type` as, under these settings; `customType` is what
// non_bdb_custom_mapping gives for the table, empty for nothing.
std::string openedType(const std::string& type, const std::string& migrationLevel,
                       const std::string& defaultDatabaseType, const std::string& customType);

class PostfixTable {
public:
    // A table of this name ("TYPE:PATH"), opened as the type given; without one, as named.
    explicit PostfixTable(const std::string& name, const std::string& openedAs = "");
    static PostfixTable asOpened(const std::string& name, PostfixSettings& settings);

    const std::string& configuredName() const { return m_configured; }
    const std::string& type() const { return m_type; }
    const std::string& path() const { return m_path; }
    // TYPE:PATH as Postfix opens it, what vantrel hands postmap.
    std::string name() const { return m_type + ":" + m_path; }
    std::string directory() const;
    std::string file() const;
    // Empty where a stopped postmap leaves nothing that a later one waits for.
    std::string creationFile() const;
    std::string lockFile() const;
    bool takesSingleChanges() const { return m_type != "cdb"; }
    bool redirected() const;
    // A Berkeley DB type, which a Postfix with the migration settings deprecates.
    bool berkeleyDb() const { return m_type == "hash" || m_type == "btree"; }

private:
    std::string m_configured;
    std::string m_type;
    std::string m_path;
};

} // namespace tarvo::mail::postfix
