// Preparing the session: the statements a connection sends, the character set it chooses
// and the steps whose server errors end it. The server's own log shows what was sent.
#include "DatabaseTestEnvironment.h"
#include "db/db_connect.h"
#include "db/get_param.h"
#include "support/CapturedStreams.h"
#include "support/DatabaseConnection.h"
#include "support/DatabaseServer.h"
#include "support/Diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mysqld_error.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testing_support;
using Statements = std::vector<std::string>;

const char versionQuery[] = "SHOW VARIABLES LIKE 'version'";
const char compatibilityQuery[] = "SELECT val FROM misc WHERE param='mysql41_compatible'";

Statements preparation(const char* setNames) {
    Statements statements = {"set foreign_key_checks=0", versionQuery};
    if (setNames) {
        statements.push_back(compatibilityQuery);
        statements.push_back(setNames);
    }
    return statements;
}

class DatabaseSession : public ::testing::Test {
protected:
    void SetUp() override {
        writeCredentials(adminPassword() + "\n");
        tarvo::db_utf8_names = -1;
    }
    void TearDown() override { removeMiscValue("mysql41_compatible"); }

    // Connects through db_connect and returns the statements the session sent.
    Statements connectAndLog() {
        char message[512] = "";
        const Connection connection(tarvo::db_connect(message, sizeof message));
        if (!connection) {
            ADD_FAILURE() << "db_connect: " << message;
            return {};
        }
        EXPECT_STREQ("", message);
        return statementsOf(mysql_thread_id(connection.get()));
    }
};

TEST_F(DatabaseSession, CharacterSetFollowsMysql41Compatible) {
    struct Case {
        std::optional<std::string> value; // nullopt: SQL NULL
        bool stored;
        int utf8Names;
    };
    const Case cases[] = {
        {"true", true, 1}, {"1", true, 1},          {"False", true, 1}, {"false", true, 0},
        {"", true, 0},     {std::nullopt, true, 0}, {"", false, 0},
    };
    for (const Case& c : cases) {
        const std::string what = !c.stored ? "no row" : c.value ? "'" + *c.value + "'" : "NULL";
        if (c.stored)
            storeMiscValue("mysql41_compatible", c.value);
        else
            removeMiscValue("mysql41_compatible");
        tarvo::db_utf8_names = -1;
        // The test server is a current MariaDB, which knows the four-byte utf8mb4.
        EXPECT_EQ(preparation(c.utf8Names ? "SET NAMES utf8mb4" : "SET NAMES binary"),
                  connectAndLog())
            << what;
        EXPECT_EQ(c.utf8Names, tarvo::db_utf8_names) << what;
    }
}

// The server's version text decides: none before 4.1, the three-byte utf8 until utf8mb4
// came (MySQL 5.5.3, every MariaDB from 5.5), utf8mb4 since.
TEST_F(DatabaseSession, CharacterSetFollowsTheServerVersion) {
    struct RestoreServer {
        ~RestoreServer() { restartDatabaseServer(""); }
    } restore;
    storeMiscValue("mysql41_compatible", "true");
    const std::pair<const char*, const char*> versions[] = {
        {"3.23.58", nullptr},
        {"4.0.27", nullptr},
        {"4.1.22", "SET NAMES utf8"},
        {"5.0.45", "SET NAMES utf8"},
        {"5.1.73-MariaDB", "SET NAMES utf8"},
        {"5.5.2", "SET NAMES utf8"},
        {"5.5.3", "SET NAMES utf8mb4"},
        {"5.5.1-MariaDB", "SET NAMES utf8mb4"},
        {"8.0.36", "SET NAMES utf8mb4"},
        {"10.11.6-MariaDB-0+deb12u1", "SET NAMES utf8mb4"},
    };
    for (const auto& [version, setNames] : versions) {
        restartDatabaseServer(version);
        tarvo::db_utf8_names = -1;
        EXPECT_EQ(preparation(setNames), connectAndLog()) << version;
        EXPECT_EQ(setNames ? 1 : 0, tarvo::db_utf8_names) << version;
    }
}

// The server refuses every statement past the administrator's hourly allowance, which lets
// any step of the preparation fail with a real server error.
TEST_F(DatabaseSession, ServerErrorInAStepEndsTheConnection) {
    const RestoreAllowance restore;
    struct Case {
        int allowance;
        int spentBefore; // statements sent by an earlier connection of the hour
        const char* step;
    };
    const Case cases[] = {
        // The refused "set foreign_key_checks=0" does not stop the preparation.
        {1, 1, "query version"},
        {1, 0, "query version"},
        {2, 0, "mysql41 compatible query"},
        {3, 0, "set names query"},
    };
    const std::string errorNumber = std::to_string(ER_USER_LIMIT_REACHED);
    for (const Case& c : cases) {
        const std::string prefix = std::string("DB error (") + c.step + ") " + errorNumber + ": ";
        for (bool checked : {false, true}) {
            runAsRoot("GRANT USAGE ON *.* TO admin@localhost WITH MAX_QUERIES_PER_HOUR " +
                      std::to_string(c.allowance) + "; FLUSH USER_RESOURCES;");
            char message[512] = "";
            for (int i = 0; i < c.spentBefore; ++i) {
                const Connection earlier(tarvo::db_connect_admin(message, sizeof message));
                ASSERT_NE(nullptr, earlier) << message;
                mysql_query(earlier.get(), "DO 0");
            }
            // The client library leaves EAGAIN or EOPNOTSUPP behind; a refusal is no system error.
            errno = EINTR;
            const Connection connection(checked
                                            ? tarvo::db_connect(message, sizeof message)
                                            : tarvo::db_connect_session(message, sizeof message));
            EXPECT_EQ(0, errno) << c.step;
            const std::string text = message;
            EXPECT_EQ(0u, text.rfind(prefix, 0)) << text;
            EXPECT_NE(std::string::npos, text.find("max_queries_per_hour")) << text;
            if (checked) {
                EXPECT_EQ(nullptr, connection) << c.step;
            } else {
                // The session itself keeps the connection, with the error on it.
                ASSERT_NE(nullptr, connection) << c.step;
                EXPECT_EQ(unsigned(ER_USER_LIMIT_REACHED), mysql_errno(connection.get()));
            }
        }
    }
}

TEST_F(DatabaseSession, Utf8NamesAreSettledByTheFirstConnection) {
    storeMiscValue("mysql41_compatible", "true");
    EXPECT_EQ(1, tarvo::get_db_utf8_names());

    // Settled: no connection is made again, so a missing credentials file goes unnoticed.
    removeCredentials();
    tarvo::db_utf8_names = 0;
    int utf8Names = -1;
    const CapturedStreams streams = captureStreams([&] { utf8Names = tarvo::get_db_utf8_names(); });
    EXPECT_EQ(0, utf8Names);
    EXPECT_EQ("", streams.err);
}

TEST_F(DatabaseSession, Utf8NamesStayUndecidedWithoutAConnection) {
    removeCredentials();
    int utf8Names = 0;
    const CapturedStreams streams = captureStreams([&] { utf8Names = tarvo::get_db_utf8_names(); });
    EXPECT_EQ(-1, utf8Names);
    EXPECT_EQ(0u, streams.err.rfind("Unable to open admin password file: ", 0)) << streams.err;
}

} // namespace
