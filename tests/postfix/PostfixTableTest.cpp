// The table as Postfix opens it, without running Postfix: the type that its migration away
// from Berkeley DB gives a hash: table, and for each type the files, the lock and whether it
// takes single changes.
#include "postfix/PostfixTable.h"
#include "error/PostfixError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarvo::mail::postfix::openedType;
using tarvo::mail::postfix::PostfixConfigurationError;
using tarvo::mail::postfix::PostfixTable;

const char table[] = "hash:/var/spool/postfix/tarvo/aliases";

TEST(PostfixTable, TheMigrationRedirectsHashWhereItIsEnabled) {
    struct Case {
        std::string type;
        std::string level;
        std::string defaultType;
        std::string customType;
        std::string opened;
    };
    const Case cases[] = {
        // A Postfix before 3.11: none of the settings.
        {"hash", "", "", "", "hash"},
        {"hash", "", "hash", "", "hash"},
        // Postfix 3.11 as installed, and after "postfix non-bdb disable".
        {"hash", "disable", "cdb", "", "hash"},
        {"hash", "disable", "cdb", "lmdb", "hash"},
        {"hash", "enable-redirect", "cdb", "", "cdb"},
        {"hash", "enable-redirect", "lmdb", "", "lmdb"},
        {"hash", "enable-reindex", "lmdb", "", "lmdb"},
        // non_bdb_custom_mapping before default_database_type.
        {"hash", "enable-redirect", "cdb", "lmdb", "lmdb"},
        // A default that is still hash: nothing to redirect to.
        {"hash", "enable-redirect", "hash", "", "hash"},
        // btree: goes to default_cache_db_type, which vantrel does not read.
        {"btree", "enable-redirect", "cdb", "", "btree"},
        {"btree", "enable-redirect", "cdb", "lmdb", "lmdb"},
        // Other types are never redirected.
        {"lmdb", "enable-redirect", "cdb", "", "lmdb"},
        {"cdb", "enable-redirect", "lmdb", "lmdb", "cdb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.opened, openedType(c.type, c.level, c.defaultType, c.customType))
            << c.type << " " << c.level << " " << c.defaultType << " " << c.customType;
}

TEST(PostfixTable, EachTypeHasItsFilesLockAndWayOfWriting) {
    struct Case {
        std::string name;
        std::string openedAs;
        std::string opened;
        std::string file;
        std::string creationFile;
        std::string lockFile;
        bool singleChanges;
        bool redirected;
    };
    const std::string path = "/var/spool/postfix/tarvo/aliases";
    const Case cases[] = {
        {table, "", table, path + ".db", "/var/spool/postfix/tarvo/__db.aliases.db", path + ".db",
         true, false},
        {table, "hash", table, path + ".db", "/var/spool/postfix/tarvo/__db.aliases.db",
         path + ".db", true, false},
        {"hash:aliases", "", "hash:aliases", "aliases.db", "__db.aliases.db", "aliases.db", true,
         false},
        {"btree:" + path, "", "btree:" + path, path + ".db",
         "/var/spool/postfix/tarvo/__db.aliases.db", path + ".db", true, false},
        {table, "lmdb", "lmdb:" + path, path + ".lmdb", "", path + ".lmdb", true, true},
        {"lmdb:" + path, "", "lmdb:" + path, path + ".lmdb", "", path + ".lmdb", true, false},
        {table, "cdb", "cdb:" + path, path + ".cdb", "", "/var/spool/postfix/tarvo", false, true},
        {"cdb:" + path, "", "cdb:" + path, path + ".cdb", "", "/var/spool/postfix/tarvo", false,
         false},
        {"cdb:/aliases", "", "cdb:/aliases", "/aliases.cdb", "", "/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " as " + c.openedAs);
        const PostfixTable opened(c.name, c.openedAs);
        EXPECT_EQ(c.name, opened.configuredName());
        EXPECT_EQ(c.opened, opened.name());
        EXPECT_EQ(c.file, opened.file());
        EXPECT_EQ(c.creationFile, opened.creationFile());
        EXPECT_EQ(c.lockFile, opened.lockFile());
        EXPECT_EQ(c.singleChanges, opened.takesSingleChanges());
        EXPECT_EQ(c.redirected, opened.redirected());
    }
}

TEST(PostfixTable, ATypeThatVantrelCannotWriteIsRefused) {
    for (const auto& [name, openedAs] : {std::pair<std::string, std::string>{table, "texthash"},
                                         {"inline:{a=b}", ""},
                                         {"/var/spool/postfix/tarvo/aliases", ""},
                                         {":x", ""}})
        EXPECT_THROW(PostfixTable(name, openedAs), PostfixConfigurationError) << name;
}

} // namespace
