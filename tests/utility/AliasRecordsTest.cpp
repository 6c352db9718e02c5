#include "support/Postmap.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace {

using namespace tarvo::mail::postfix;

using testing_support::aliasRecords;

// One chunk, so that the pipe hands postmap all six records in one write.
TEST(AliasRecords, AllSixRecordsFormOneChunk) {
    const AliasList aliases = adminAliases(AliasValue("admin@example.com"));
    std::vector<char> buffer;
    DatabaseHelper::formAllRecords(buffer, aliases.cbegin(), aliases.cend());
    EXPECT_EQ(aliasRecords("admin@example.com"), std::string(buffer.begin(), buffer.end()));
}

TEST(AliasRecords, FormRecordAppendsToWhatTheBufferHolds) {
    const AliasList aliases = adminAliases(AliasValue("a b@x"));
    auto cursor = aliases.cbegin();
    std::vector<char> buffer{'>'};
    EXPECT_TRUE(DatabaseHelper::formRecord(buffer, cursor, aliases.cend()));
    EXPECT_EQ(">mailer-daemon a b@x\n", std::string(buffer.begin(), buffer.end()));
    EXPECT_EQ("postmaster", cursor->first);
}

// Each entry's domain is converted on its own and the separators stay as given: the
// library would otherwise take ", " and the next entry into one domain.
TEST(AliasRecords, ArgumentEntriesAreConvertedOneByOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"admin@пример.рф, ops@hoster.net", "admin@xn--e1afmkfd.xn--p1ai, ops@hoster.net"},
        {"a@example.com, b@пример.рф", "a@example.com, b@xn--e1afmkfd.xn--p1ai"},
        {"a@example.com, jürgen@example.de", "a@example.com, jürgen@example.de"},
        {"a@example.com,b@bücher.example ,c@example.org",
         "a@example.com,b@xn--bcher-kva.example ,c@example.org"},
        {"admin@пример.рф", "admin@xn--e1afmkfd.xn--p1ai"},
        {"postmaster", "postmaster"},
        {"a@example.com b@example.org", "a@example.com b@example.org"},
        {" a@bücher.example  ", " a@xn--bcher-kva.example  "},
    };
    for (const auto& [argument, stored] : cases)
        EXPECT_EQ(stored, adminAddressFromArgument(argument).text()) << argument;
}

// The conversion maps a full-width comma, vertical line and solidus to ASCII: what it gives is
// checked again, entry by entry, before any record is formed. (A no-break space, which it
// would make a separator, is refused before, as a character that no reader tells from a space.)
TEST(AliasRecords, WhatTheConversionMakesIsCheckedAsStored) {
    const std::pair<const char*, const char*> cases[] = {
        {"a@example.com\uFF0C/var/tmp/x", "/var/tmp/x"},
        {"a@example.com\uFF0C\uFF5Ccmd", "|cmd"},
        {"a@example.com\uFF0C\uFF0Ftmp\uFF0Fx", "/tmp/x"},
    };
    for (const auto& [argument, entry] : cases) {
        const AliasValue converted = adminAddressFromArgument(argument);
        try {
            adminAliases(converted);
            ADD_FAILURE() << argument << " was kept as " << converted.text();
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string::npos,
                      std::string(e.what()).find("has the entry \"" + std::string(entry) + "\""))
                << e.what();
        }
    }
}

TEST(AliasRecords, RefusesAnAddressThatFailsTheCheck) {
    EXPECT_THROW(adminAliases(AliasValue("admin@example.com\nroot evil@example.org")),
                 std::invalid_argument);
    EXPECT_THROW(adminAliases(AliasValue("|/bin/sh")), std::invalid_argument);
}

} // namespace
