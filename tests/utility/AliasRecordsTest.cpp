#include "support/Postmap.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace tarvo::mail::postfix;

using testing_support::aliasRecords;

TEST(AliasRecords, ProviderGivesSixRecordsThenSaysItIsDone) {
    const AliasList aliases = adminAliases("admin@example.com");
    tarvo::process::DataProvider provider =
        DatabaseHelper::recordProvider(aliases.cbegin(), aliases.cend());

    std::string fed;
    std::vector<bool> results;
    std::vector<char> buffer;
    for (int call = 0; call < 6; ++call) {
        buffer.clear();
        results.push_back(provider(buffer));
        fed.append(buffer.begin(), buffer.end());
    }
    EXPECT_EQ(aliasRecords("admin@example.com"), fed);
    EXPECT_EQ((std::vector<bool>{true, true, true, true, true, false}), results);
}

TEST(AliasRecords, FormRecordAppendsToWhatTheBufferHolds) {
    const AliasList aliases = adminAliases("a b@x");
    auto cursor = aliases.cbegin();
    std::vector<char> buffer{'>'};
    EXPECT_TRUE(DatabaseHelper::formRecord(buffer, cursor, aliases.cend()));
    EXPECT_EQ(">mailer-daemon a b@x\n", std::string(buffer.begin(), buffer.end()));
    EXPECT_EQ("postmaster", cursor->first);
}

TEST(AliasRecords, ACopyOfTheProviderGoesOnFromTheSameRecord) {
    const AliasList aliases = adminAliases("x");
    tarvo::process::DataProvider first =
        DatabaseHelper::recordProvider(aliases.cbegin(), aliases.cend());
    std::vector<char> buffer;
    first(buffer);
    tarvo::process::DataProvider copy = first;
    buffer.clear();
    first(buffer);
    EXPECT_EQ("postmaster x\n", std::string(buffer.begin(), buffer.end()));
    buffer.clear();
    copy(buffer);
    EXPECT_EQ("postmaster x\n", std::string(buffer.begin(), buffer.end()));
}

TEST(AliasRecords, RefusesAnAddressWithALineFeed) {
    EXPECT_THROW(adminAliases("admin@example.com\nroot evil@example.org"), std::invalid_argument);
}

} // namespace
