#include "support/Postmap.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace tarvo::mail::postfix;

using testing_support::aliasRecords;

// One chunk, so that the pipe hands postmap all six records in one write.
TEST(AliasRecords, AllSixRecordsFormOneChunk) {
    const AliasList aliases = adminAliases("admin@example.com");
    std::vector<char> buffer;
    DatabaseHelper::formAllRecords(buffer, aliases.cbegin(), aliases.cend());
    EXPECT_EQ(aliasRecords("admin@example.com"), std::string(buffer.begin(), buffer.end()));
}

TEST(AliasRecords, FormRecordAppendsToWhatTheBufferHolds) {
    const AliasList aliases = adminAliases("a b@x");
    auto cursor = aliases.cbegin();
    std::vector<char> buffer{'>'};
    EXPECT_TRUE(DatabaseHelper::formRecord(buffer, cursor, aliases.cend()));
    EXPECT_EQ(">mailer-daemon a b@x\n", std::string(buffer.begin(), buffer.end()));
    EXPECT_EQ("postmaster", cursor->first);
}

TEST(AliasRecords, RefusesAnAddressThatFailsTheCheck) {
    EXPECT_THROW(adminAliases("admin@example.com\nroot evil@example.org"), std::invalid_argument);
    EXPECT_THROW(adminAliases("|/bin/sh"), std::invalid_argument);
}

} // namespace
