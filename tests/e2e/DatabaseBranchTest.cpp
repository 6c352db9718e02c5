// vantrel without an address takes it from the configuration database: the real binary in
// a sandbox, against the test database server. Every run is bounded (timeout), so that a
// hang fails its test instead of stalling the suite.
#include "Configuration.h"
#include "support/Built.h"
#include "support/Command.h"
#include "support/DatabaseServer.h"
#include "support/Diagnostic.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"
#include "support/ServerProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <mysql.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace testing_support;

const char noAddress[] = "Unable to get admin e-mail address from database";
const char connectionLost[] = "Unable to connect to the mysql database\n";

// Where the machine keeps the client library that vantrel loads: this test links the same.
std::string clientLibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&mysql_init), &info) == 0 || !info.dli_fname)
        throw std::runtime_error("cannot find the client library");
    return info.dli_fname;
}

// Connections that the server saw end without a proper goodbye, such as one that received
// bytes that were no packet.
long abortedClients() {
    const std::string row = runAsRoot("SHOW GLOBAL STATUS LIKE 'Aborted_clients';");
    return std::stol(row.substr(row.find('\t') + 1));
}

class DatabaseBranch : public ::testing::Test {
protected:
    void SetUp() override { freshSandbox(); }
    void TearDown() override {
        removeMiscValue("admin_email");
        removeMiscValue("mysql41_compatible");
    }

    // A new sandbox for the next run: the administrator's credentials and the recording
    // stand-in for postmap.
    Sandbox& freshSandbox() {
        m_sandbox.reset();
        m_sandbox.emplace();
        m_sandbox->setCredentials(adminPassword() + "\n");
        m_sandbox->setPostmap(recordingPostmap(*m_sandbox));
        return *m_sandbox;
    }

    // vantrel without arguments in the sandbox, after the shell commands of `setup` and
    // with the standard descriptors of `closing` closed (for example "1>&- 2>&-").
    CommandResult run(const std::string& setup = "", const std::string& socket = databaseSocket(),
                      const std::string& closing = "") const {
        const unsigned bound = 3 * (tarvo::config::databaseConnectTimeoutSeconds +
                                    tarvo::config::databaseReadWriteTimeoutSeconds);
        const std::string script = setup + "\nexec timeout --signal=KILL " + std::to_string(bound) +
                                   " sh -c 'exec " + closing + " \"$0\"' \"$0\"";
        return m_sandbox->runInside({"sh", "-c", script, built::vantrel},
                                    {"MYSQL_UNIX_PORT=" + socket});
    }

    std::optional<Sandbox> m_sandbox;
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
        expectFatalReport(run(), "std::out_of_range", noAddress);
        EXPECT_EQ(std::nullopt, recordedInput(*m_sandbox));
    }
}

// Without a connection the run reports why, then that the lookup got none, then that there
// is no address. A "System error" line follows a report only where a system call failed.
TEST_F(DatabaseBranch, EveryWayOfGettingNoConnectionIsReported) {
    storeMiscValue("admin_email", "admin@example.com");
    enum class Server { test, none, silent, full };
    struct Case {
        const char* what;
        std::string setup; // shell commands in the sandbox before vantrel starts
        Server server;
        std::string reason; // how the first report begins
        int error;          // errno shown below each report, 0 for none
    };
    const std::string credentials = tarvo::config::credentialsFile;
    const Case cases[] = {
        {"no server", "", Server::none, "Unable to connect to Tarvo Database: ", ENOENT},
        {"a server that never answers", "", Server::silent,
         "Unable to connect to Tarvo Database: ", ETIMEDOUT},
        // The client library retries the connect until its limit: its last EAGAIN is stale.
        {"a full connect backlog", "", Server::full, "Unable to connect to Tarvo Database: ", 0},
        {"the password refused", "echo 'not the password' >" + credentials, Server::test,
         "Unable to connect to Tarvo Database: Access denied for user 'admin'@'localhost' "
         "(using password: YES)",
         0},
        {"no client library", "mount --bind /dev/null " + clientLibraryPath(), Server::test,
         std::string("Unable to load the MySQL client library ") +
             tarvo::config::mysqlClientLibrary + ": ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sandbox& sandbox = freshSandbox();
        std::string socket = databaseSocket();
        std::optional<SilentListener> listener;
        if (c.server != Server::test)
            socket = sandbox.scratch() + "/sock";
        if (c.server == Server::silent || c.server == Server::full)
            listener.emplace(socket, c.server == Server::full);
        const CommandResult result = run(c.setup, socket);
        EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
        const std::string firstLine = result.err.substr(0, result.err.find('\n'));
        EXPECT_EQ(0u, firstLine.rfind(c.reason, 0)) << result.err;
        EXPECT_EQ(expectedDiagnostic(firstLine, c.error) +
                      expectedDiagnostic(connectionLost, c.error) +
                      fatalReport("std::out_of_range", noAddress),
                  result.err);
        EXPECT_EQ(result.err, result.out);
        EXPECT_EQ(std::nullopt, recordedInput(sandbox));
    }
}

// A credentials file that gives no password is its own problem, told as such, naming the
// file: no word of a connection, which is never tried (the server, behind a proxy that
// counts, sees none), and no "System error" line, whose ENOENT would read like a server's
// missing socket. A usable file, for comparison, makes a connection.
TEST_F(DatabaseBranch, CredentialsThatGiveNoPasswordAreReportedAsSuchAndConnectNothing) {
    storeMiscValue("admin_email", "admin@example.com");
    const std::string credentials = tarvo::config::credentialsFile;
    const std::string openFailed = "Unable to open admin password file: " + credentials + ": ";
    const std::string readFailed = "Unable to read admin password file: " + credentials + ": ";
    const std::pair<std::string, std::string> cases[] = {
        {"rm " + credentials, openFailed + std::strerror(ENOENT)},
        {"rm " + credentials + " && mkfifo " + credentials, openFailed + "not a regular file"},
        {": >" + credentials, readFailed + "the file is empty"},
        {"printf '\\n%s\\n' '" + adminPassword() + "' >" + credentials,
         readFailed + "the first line is empty"},
        {"printf '\\r\\n' >" + credentials, readFailed + "the first line is empty"},
    };
    for (const auto& [setup, message] : cases) {
        SCOPED_TRACE(setup);
        const Sandbox& sandbox = freshSandbox();
        const ServerProxy proxy(sandbox.scratch() + "/sock", ServerProxy::Misbehaviour::none, "");
        const CommandResult result = run(setup, proxy.socket());
        EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
        EXPECT_EQ(message + "\n" + fatalReport("std::out_of_range", noAddress), result.err);
        EXPECT_EQ(result.err, result.out);
        EXPECT_EQ(0u, proxy.connections());
        EXPECT_EQ(std::nullopt, recordedInput(sandbox));
    }
    const Sandbox& sandbox = freshSandbox();
    const ServerProxy proxy(sandbox.scratch() + "/sock", ServerProxy::Misbehaviour::none, "");
    const CommandResult result = run("", proxy.socket());
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    EXPECT_EQ(1u, proxy.connections());
}

// Started with standard descriptors closed, vantrel must not let the connection take one
// of their numbers: a report of a failed query would then be written into the connection,
// which the server sees as bytes out of order and aborts. The query fails because the
// administrator may send only the four statements of the session preparation this hour.
TEST_F(DatabaseBranch, ReportWithClosedStandardDescriptorsStaysOutOfTheConnection) {
    const RestoreAllowance restore;
    storeMiscValue("admin_email", "admin@example.com");
    runAsRoot("GRANT USAGE ON *.* TO admin@localhost WITH MAX_QUERIES_PER_HOUR 4;");
    for (const char* closing : {"0<&- 1>&- 2>&-", "1>&- 2>&-", "2>&-"}) {
        SCOPED_TRACE(closing);
        const Sandbox& sandbox = freshSandbox();
        runAsRoot("FLUSH USER_RESOURCES;");
        const long abortedBefore = abortedClients();
        const CommandResult result = run("", databaseSocket(), closing);
        EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
        EXPECT_EQ(abortedBefore, abortedClients());
        EXPECT_EQ(std::nullopt, recordedInput(sandbox));
    }
}

// The stored value is not converted: a national domain stays in UTF-8 and a character
// beyond three bytes arrives whole, whichever character set the session chose.
TEST_F(DatabaseBranch, StoredAddressReachesPostmapByteForByte) {
    const std::string addresses[] = {"admin@пример.рф", "www-data admin@example.com", "www-data",
                                     "admin\xF0\x9F\x98\x80@example.com"}; // U+1F600
    for (const char* compatible : {"false", "true"}) {
        storeMiscValue("mysql41_compatible", std::string(compatible));
        for (const std::string& address : addresses) {
            SCOPED_TRACE(address + ", mysql41_compatible " + compatible);
            storeMiscValue("admin_email", address);
            const Sandbox& sandbox = freshSandbox();
            const CommandResult result = run();
            EXPECT_TRUE(result.exitedWith(0)) << result.err;
            EXPECT_EQ("", result.err);
            EXPECT_EQ("", result.out);
            EXPECT_EQ(aliasRecords(address), recordedInput(sandbox));
        }
    }
}

TEST_F(DatabaseBranch, RealPostmapStoresTheStoredAddress) {
    const std::string address = "admin\xF0\x9F\x98\x80@пример.рф";
    storeMiscValue("mysql41_compatible", "true");
    storeMiscValue("admin_email", address);
    Sandbox sandbox;
    sandbox.setCredentials(adminPassword() + "\n");
    const CommandResult result = sandbox.run({}, {"MYSQL_UNIX_PORT=" + databaseSocket()});
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    for (const std::string& alias : aliasNames())
        EXPECT_EQ(address, sandbox.lookup(alias)) << alias;
}

} // namespace
