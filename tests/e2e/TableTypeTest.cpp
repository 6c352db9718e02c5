// The real binary under Postfix's migration away from Berkeley DB, as far as Debian 12's
// Postfix allows: its postconf has none of the migration's settings, so a stand-in says them
// (what Postfix 3.11's postconf says) and the real postmap, with postfix-lmdb and
// postfix-cdb, writes and reads the tables. For hash: as installed, and redirected to lmdb:
// and to cdb:, the run writes the type that Postfix would open, keeps a key of the operator's
// own, and --check reads the same table (0 right after a run, 3 for another address),
// warning only where Postfix deprecates the type.
#include "support/Command.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace testing_support;

bool exists(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0;
}

TEST(TableType, TheRunWritesAndTheCheckReadsTheTypeThatPostfixOpens) {
    const std::string deprecated =
        "vantrel: warning: this Postfix deprecates hash: tables such as "
        "hash:/var/spool/postfix/tarvo/aliases: `postfix non-bdb enable-redirect` has Postfix "
        "open it as cdb: instead, which vantrel writes as well (NON_BERKELEYDB_README)\n";
    struct Case {
        std::string settings; // the migration's, as Postfix 3.11's postconf -x says them
        std::string type;     // what the real postmap finds the table as
        std::string file;
        std::string notFile;
        std::string warning;
    };
    const Case cases[] = {
        // A Postfix before 3.11.
        {"", "hash", "aliases.db", "aliases.lmdb", ""},
        // Postfix 3.11 as installed.
        {"non_bdb_migration_level = disable\ndefault_database_type = cdb\n"
         "non_bdb_custom_mapping =\n",
         "hash", "aliases.db", "aliases.cdb", deprecated},
        {"non_bdb_migration_level = enable-redirect\ndefault_database_type = lmdb\n"
         "non_bdb_custom_mapping =\n",
         "lmdb", "aliases.lmdb", "aliases.db", ""},
        {"non_bdb_migration_level = enable-redirect\ndefault_database_type = cdb\n"
         "non_bdb_custom_mapping =\n",
         "cdb", "aliases.cdb", "aliases.db", ""},
        // The custom mapping before the default type.
        {"non_bdb_migration_level = enable-reindex\ndefault_database_type = cdb\n"
         "non_bdb_custom_mapping = inline:{ hash=lmdb }\n",
         "lmdb", "aliases.lmdb", "aliases.cdb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Sandbox sandbox;
        std::ofstream(sandbox.scratch() + "/settings") << c.settings;
        sandbox.setPostconf("#!/bin/sh\n" + standInSettings() + "cat '" + sandbox.scratch() +
                            "/settings'\n");
        const std::string path = sandbox.tableDirectory() + "/aliases";
        const std::string table = c.type + ":" + path;
        const CommandResult first = sandbox.run({"first@example.com"});
        ASSERT_TRUE(first.exitedWith(0)) << first.err;
        EXPECT_TRUE(exists(sandbox.tableDirectory() + "/" + c.file));
        EXPECT_FALSE(exists(sandbox.tableDirectory() + "/" + c.notFile));

        // The operator's own key, as Postfix's tools add one to a table of the type.
        if (c.type == "cdb") {
            std::ofstream(path, std::ios::app) << "kept kept@example.org\n";
            ASSERT_TRUE(runCommand({"/usr/sbin/postmap", table}).exitedWith(0));
        } else {
            ASSERT_TRUE(runCommand({"/usr/sbin/postmap", "-i", table}, "kept kept@example.org\n")
                            .exitedWith(0));
        }
        const CommandResult second = sandbox.run({"second@example.com"});
        ASSERT_TRUE(second.exitedWith(0)) << second.err;
        for (const std::string& alias : aliasNames())
            EXPECT_EQ("second@example.com\n",
                      runCommand({"/usr/sbin/postmap", "-q", alias, table}).out)
                << alias;
        EXPECT_EQ("kept@example.org\n", runCommand({"/usr/sbin/postmap", "-q", "kept", table}).out);

        const CommandResult same = sandbox.run({"--check", "second@example.com"});
        EXPECT_TRUE(same.exitedWith(0)) << same.err;
        EXPECT_EQ("", same.out);
        EXPECT_EQ(c.warning, same.err);
        const CommandResult other = sandbox.run({"--check", "other@example.com"});
        EXPECT_TRUE(other.exitedWith(3)) << other.err;
        EXPECT_EQ(6u, lines(other.out).size()) << other.out;
    }
}

} // namespace
