// vantrel without an address takes it from the configuration database: the real binary in
// a sandbox, against the test database server.
#include "Configuration.h"
#include "DatabaseServer.h"
#include "Diagnostic.h"
#include "support/Command.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mysql.h>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace testing_support;

const char* const aliasNames[] = {"mailer-daemon", "postmaster",   "root",
                                  "anonymous",     "drweb-daemon", "mailman"};

const std::string noAddressReport =
    "Fatal error: std::out_of_range(Unable to get admin e-mail address from database)\n";

// A postmap stand-in that keeps what it reads in the scratch directory.
std::string recordingPostmap(const Sandbox& sandbox) {
    return "#!/bin/sh\ncat > '" + sandbox.scratch() + "/postmap-input'\n";
}

// Nothing when postmap never ran.
std::optional<std::string> postmapInput(const Sandbox& sandbox) {
    const std::string path = sandbox.scratch() + "/postmap-input";
    if (access(path.c_str(), F_OK) != 0)
        return std::nullopt;
    return testing_support::readFile(path);
}

CommandResult runWithDatabase(const Sandbox& sandbox, const std::string& socket) {
    return sandbox.run({}, {"MYSQL_UNIX_PORT=" + socket});
}

// What the client library says when nothing listens on the socket.
std::string clientLibraryRefusal(const std::string& socket) {
    MYSQL* connection = mysql_init(nullptr);
    mysql_real_connect(connection, tarvo::config::databaseHost, tarvo::config::databaseUser, "",
                       tarvo::config::databaseName, 0, socket.c_str(), 0);
    std::string text = mysql_error(connection);
    mysql_close(connection);
    return text;
}

class DatabaseBranch : public ::testing::Test {
protected:
    void TearDown() override {
        removeMiscValue("admin_email");
        removeMiscValue("mysql41_compatible");
    }
};

TEST_F(DatabaseBranch, NoStoredAddressIsFatalAndRunsNoPostmap) {
    struct Case {
        const char* what;
        bool stored;
        std::optional<std::string> value; // nullopt: SQL NULL
    };
    const Case cases[] = {{"no row", false, ""}, {"NULL", true, std::nullopt}, {"empty", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored)
            storeMiscValue("admin_email", c.value);
        else
            removeMiscValue("admin_email");
        Sandbox sandbox;
        sandbox.setCredentials(adminPassword() + "\n");
        sandbox.setPostmap(recordingPostmap(sandbox));
        const CommandResult result = runWithDatabase(sandbox, databaseSocket());
        EXPECT_TRUE(result.exitedWith(1));
        EXPECT_EQ(noAddressReport, result.err);
        EXPECT_EQ(noAddressReport, result.out);
        EXPECT_EQ(std::nullopt, postmapInput(sandbox));
    }
}

// Both failures leave ENOENT in errno: the connection's from the missing socket, the
// credentials' from the missing file. Each diagnostic carries it on a line of its own.
TEST_F(DatabaseBranch, UnreachableDatabaseIsReportedBeforeTheFailure) {
    storeMiscValue("admin_email", "admin@example.com");
    const std::string connectionLost =
        expectedDiagnostic("Unable to connect to the mysql database\n", ENOENT);

    Sandbox noServer;
    noServer.setCredentials(adminPassword() + "\n");
    noServer.setPostmap(recordingPostmap(noServer));
    const std::string socket = noServer.scratch() + "/no-server.sock";
    const CommandResult serverDown = runWithDatabase(noServer, socket);
    const std::string serverDownReport =
        expectedDiagnostic("Unable to connect to Tarvo Database: " + clientLibraryRefusal(socket),
                           ENOENT) +
        connectionLost + noAddressReport;
    EXPECT_TRUE(serverDown.exitedWith(1));
    EXPECT_EQ(serverDownReport, serverDown.err);
    EXPECT_EQ(serverDownReport, serverDown.out);
    EXPECT_EQ(std::nullopt, postmapInput(noServer));

    Sandbox noCredentials;
    noCredentials.setPostmap(recordingPostmap(noCredentials));
    const CommandResult unreadable = runWithDatabase(noCredentials, databaseSocket());
    const std::string unreadableReport =
        expectedDiagnostic(
            std::string("Unable to open admin password file: ") + std::strerror(ENOENT), ENOENT) +
        connectionLost + noAddressReport;
    EXPECT_TRUE(unreadable.exitedWith(1));
    EXPECT_EQ(unreadableReport, unreadable.err);
    EXPECT_EQ(unreadableReport, unreadable.out);
    EXPECT_EQ(std::nullopt, postmapInput(noCredentials));
}

// The stored value is not converted: a national domain stays in UTF-8, whichever character
// set the session chose.
TEST_F(DatabaseBranch, StoredAddressReachesPostmapByteForByte) {
    const std::string addresses[] = {"admin@пример.рф", "the admin@example.com", "postmaster"};
    for (const char* compatible : {"false", "true"}) {
        storeMiscValue("mysql41_compatible", std::string(compatible));
        for (const std::string& address : addresses) {
            SCOPED_TRACE(address + ", mysql41_compatible " + compatible);
            storeMiscValue("admin_email", address);
            Sandbox sandbox;
            sandbox.setCredentials(adminPassword() + "\n");
            sandbox.setPostmap(recordingPostmap(sandbox));
            const CommandResult result = runWithDatabase(sandbox, databaseSocket());
            EXPECT_TRUE(result.exitedWith(0)) << result.err;
            EXPECT_EQ("", result.err);
            EXPECT_EQ("", result.out);
            std::string records;
            for (const char* alias : aliasNames)
                records += std::string(alias) + " " + address + "\n";
            EXPECT_EQ(records, postmapInput(sandbox));
        }
    }
}

TEST_F(DatabaseBranch, RealPostmapStoresTheStoredAddress) {
    const std::string address = "admin@пример.рф";
    storeMiscValue("admin_email", address);
    Sandbox sandbox;
    sandbox.setCredentials(adminPassword() + "\n");
    const CommandResult result = runWithDatabase(sandbox, databaseSocket());
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    for (const char* alias : aliasNames)
        EXPECT_EQ(address, sandbox.lookup(alias)) << alias;
}

} // namespace
