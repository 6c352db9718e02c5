// Writing the tables that Postfix's migration away from Berkeley DB opens a hash: table as,
// against the real postmap (Debian's postfix-cdb and postfix-lmdb), in a configuration of
// the test's own: a cdb: table, which takes no single change, is rebuilt whole with every
// other key kept, and a lookup during rebuilds never misses it; an lmdb: table takes single
// changes as a hash: table does, and is read back under its lock.
#include "postfix/TableRebuild.h"
#include "Configuration.h"
#include "postfix/PostfixTable.h"
#include "postfix/Postmap.h"
#include "support/Command.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace tarvo::mail::postfix;
using testing_support::runCommand;
using testing_support::ScratchDirectory;
using testing_support::startCommand;

using Entries = std::map<std::string, std::string>;

std::vector<char> records(const std::string& text) {
    return {text.begin(), text.end()};
}

bool exists(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0;
}

// What a source file holds, as Postfix reads one.
Entries sourceEntries(const std::string& path) {
    const auto listed = runCommand({tarvo::config::postmapPath, "-s", "texthash:" + path});
    EXPECT_TRUE(listed.exitedWith(0)) << listed.err;
    Entries entries;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);)
        entries[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    return entries;
}

// postmap needs a main.cf; the test's own, named by MAIL_CONFIG as a caller would.
class TableRebuild : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_directory.file("main.cf")) << "compatibility_level = 3.6\n";
        testing_support::backdate(m_directory.file("main.cf"));
        setenv("MAIL_CONFIG", m_directory.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("MAIL_CONFIG"); }

    std::string path(const std::string& name) const { return m_directory.file(name); }
    // A table of this type made from "key value" lines, as an operator makes it: the source
    // file PATH beside it.
    static void make(const std::string& name, const std::string& lines) {
        std::ofstream(name.substr(name.find(':') + 1)) << lines;
        const auto made = runCommand({tarvo::config::postmapPath, name});
        ASSERT_TRUE(made.exitedWith(0)) << made.err;
    }

private:
    ScratchDirectory m_directory;
};

TEST_F(TableRebuild, ACdbTableKeepsEveryOtherKey) {
    const std::string aliases = "root new@example.com\npostmaster new@example.com\n";
    struct Case {
        std::string table;  // "key value" lines of the cdb: file, if any
        std::string source; // of the source file beside it, if any
        Entries after;
    };
    const Case cases[] = {
        // Neither yet: the records alone.
        {"", "", {{"root", "new@example.com"}, {"postmaster", "new@example.com"}}},
        // The table's own keys, the records' old values replaced.
        {"root old@example.com\nother kept@example.org\n",
         "",
         {{"root", "new@example.com"},
          {"postmaster", "new@example.com"},
          {"other", "kept@example.org"}}},
        // Before the table exists, its source file, read as Postfix reads one.
        {"",
         "# a comment\nother kept@example.org,\n more@example.org\nroot old@example.com\n",
         {{"root", "new@example.com"},
          {"postmaster", "new@example.com"},
          {"other", "kept@example.org, more@example.org"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "cdb:" + path("aliases" + std::to_string(++n));
        SCOPED_TRACE(name);
        const PostfixTable table(name);
        if (!c.table.empty())
            make(name, c.table);
        if (!c.source.empty())
            std::ofstream(table.path()) << c.source;
        const ProgramOutcome outcome = rebuildTable(table, records(aliases));
        ASSERT_TRUE(outcome.exitedWith(0)) << outcome.errors;
        EXPECT_EQ(c.after, tableEntries(table));
        // The source file beside it says the same, for Postfix's own tools.
        EXPECT_EQ(c.after, sourceEntries(table.path()));
        EXPECT_FALSE(exists(table.path() + ".tmp"));
    }
}

TEST_F(TableRebuild, ALookupDuringRebuildsNeverMissesTheTable) {
    const PostfixTable table("cdb:" + path("aliases"));
    ASSERT_TRUE(rebuildTable(table, records("root first@example.com\n")).exitedWith(0));
    // A reader that looks root up until told to stop, noting each answer: "miss" when postmap
    // found no table or no key.
    const std::string answers = path("answers");
    const std::string stop = path("stop");
    const std::string lookUp = "while [ ! -e \"$3\" ]; do "
                               "\"$0\" -q root \"$1\" >>\"$2\" 2>/dev/null || echo miss >>\"$2\"; "
                               "done";
    auto reader = startCommand(
        {"/bin/sh", "-c", lookUp, tarvo::config::postmapPath, table.name(), answers, stop});
    // Its first answer before the rebuilds, so that they run beside its lookups.
    while (!exists(answers)) {
    }
    for (int run = 0; run < 20; ++run) {
        const std::string address = "run" + std::to_string(run) + "@example.com";
        ASSERT_TRUE(rebuildTable(table, records("root " + address + "\n")).exitedWith(0));
    }
    std::ofstream(stop).flush();
    EXPECT_TRUE(reader.wait().exitedWith(0));
    std::ifstream in(answers);
    int lookups = 0;
    for (std::string line; std::getline(in, line); ++lookups)
        EXPECT_NE("miss", line);
    EXPECT_LT(0, lookups);
}

TEST_F(TableRebuild, AnLmdbTableTakesSingleChanges) {
    const PostfixTable table("hash:" + path("aliases"), "lmdb");
    ASSERT_TRUE(table.takesSingleChanges());
    make(table.name(), "other kept@example.org\nroot old@example.com\n");
    const ProgramOutcome outcome = runPostmapUpdate(table, records("root new@example.com\n"));
    ASSERT_TRUE(outcome.exitedWith(0)) << outcome.errors;
    EXPECT_EQ((Entries{{"root", "new@example.com"}, {"other", "kept@example.org"}}),
              tableEntries(table));
    EXPECT_EQ((Entries{{"root", "new@example.com"}}), lookupMap(table, {"root", "mailman"}));
    EXPECT_FALSE(exists(table.path() + ".db"));
}

} // namespace
