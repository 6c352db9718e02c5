// Connecting as the administrator with the password of the credentials file.
#include "DatabaseConnection.h"
#include "DatabaseServer.h"
#include "DatabaseTestEnvironment.h"
#include "db/db_connect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace testing_support;

using ConnectFunction = MYSQL* (*)(char*, std::size_t);

const std::pair<const char*, ConnectFunction> connectFunctions[] = {
    {"db_connect_admin", tarvo::db_connect_admin},
    {"db_connect_admin_checked", tarvo::db_connect_admin_checked},
    {"db_connect_session", tarvo::db_connect_session},
    {"db_connect", tarvo::db_connect},
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(DatabaseCredentials, FirstLineOfTheFileIsThePassword) {
    const std::string& password = adminPassword();
    ASSERT_EQ(99u, password.size());
    const std::pair<std::string, const char*> accepted[] = {
        {password + "\n", "one line"},
        {password, "no final line feed"},
        {password + "\nnot the password\n", "further lines"},
        {password + "beyond the 99th character\n", "a longer line is cut"},
    };
    for (const auto& [contents, what] : accepted) {
        writeCredentials(contents);
        char message[256] = "untouched";
        const Connection connection(tarvo::db_connect_admin(message, sizeof message));
        EXPECT_NE(nullptr, connection) << what << ": " << message;
        EXPECT_STREQ("untouched", message) << what;
    }
}

// The server tells whether the refused password was empty.
TEST(DatabaseCredentials, OnlyTheLineFeedIsDropped) {
    const std::string prefix = "Unable to connect to Tarvo Database: ";
    const std::pair<std::string, const char*> refused[] = {
        {"\n" + adminPassword() + "\n", "(using password: NO)"}, // empty first line
        {"\r\n", "(using password: YES)"},                       // a carriage return stays
        {" \n", "(using password: YES)"},                        // so does a blank
    };
    for (const auto& [contents, passwordUse] : refused) {
        writeCredentials(contents);
        char message[256] = "";
        EXPECT_EQ(nullptr, tarvo::db_connect_admin(message, sizeof message));
        EXPECT_EQ(0u, std::string(message).rfind(prefix, 0)) << message;
        EXPECT_TRUE(endsWith(message, passwordUse)) << message;
    }
}

TEST(DatabaseCredentials, UnusableFileIsReportedByEveryEntry) {
    const std::string missing =
        std::string("Unable to open admin password file: ") + std::strerror(ENOENT);
    const std::string unreadable =
        std::string("Unable to read admin password file: ") + std::strerror(EISDIR);
    for (const auto& [name, connect] : connectFunctions) {
        removeCredentials();
        char message[256] = "";
        EXPECT_EQ(nullptr, connect(message, sizeof message)) << name;
        EXPECT_EQ(missing, message) << name;

        makeCredentialsUnreadable();
        EXPECT_EQ(nullptr, connect(message, sizeof message)) << name;
        EXPECT_EQ(unreadable, message) << name;
    }
}

TEST(DatabaseCredentials, MessageIsCutToTheCallersBuffer) {
    removeCredentials();
    char message[16];
    std::memset(message, 'x', sizeof message);
    EXPECT_EQ(nullptr, tarvo::db_connect_admin(message, 10));
    EXPECT_STREQ("Unable to", message);
    EXPECT_EQ('x', message[10]);
}

TEST(DatabaseConnection, ServerThatIsNotThereIsReported) {
    writeCredentials(adminPassword() + "\n");
    const std::string socket = "/nonexistent/vantrel.sock";
    setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
    char message[512] = "";
    const Connection connection(tarvo::db_connect(message, sizeof message));
    setenv("MYSQL_UNIX_PORT", databaseSocket().c_str(), 1);
    EXPECT_EQ(nullptr, connection);
    const std::string text = message;
    EXPECT_EQ(0u, text.rfind("Unable to connect to Tarvo Database: ", 0)) << text;
    EXPECT_NE(std::string::npos, text.find(socket)) << text;
}

} // namespace
