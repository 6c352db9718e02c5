// Single values from misc, against the test server: what comes back, what is printed, and
// which connection stays open.
#include "Configuration.h"
#include "DatabaseTestEnvironment.h"
#include "db/db_connect.h"
#include "db/db_phase.h"
#include "db/get_param.h"
#include "support/CapturedStreams.h"
#include "support/Command.h"
#include "support/DatabaseConnection.h"
#include "support/DatabaseServer.h"
#include "support/Diagnostic.h"
#include "support/ProcessTestSupport.h"
#include "support/ServerProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace testing_support;

class DatabaseLookup : public ::testing::Test {
protected:
    void SetUp() override { writeCredentials(adminPassword() + "\n"); }
    void TearDown() override {
        for (const char* param :
             {"lookup_first", "lookup_second", "lookup_value", "mysql41_compatible"})
            removeMiscValue(param);
    }

    static Connection connect() {
        char message[512] = "";
        Connection connection(tarvo::db_connect(message, sizeof message));
        EXPECT_NE(nullptr, connection) << message;
        return connection;
    }
};

TEST_F(DatabaseLookup, NoRowOrNullIsTheEmptyTextAndNoReport) {
    const std::optional<std::optional<std::string>> stored[] = {std::nullopt,
                                                                std::optional<std::string>()};
    for (const auto& value : stored) {
        removeMiscValue("lookup_value");
        if (value)
            storeMiscValue("lookup_value", *value);
        std::strcpy(tarvo::param_value_buffer, "previous value");
        const char* result = nullptr;
        const CapturedStreams streams =
            captureStreams([&] { result = tarvo::get_misc_param("lookup_value", nullptr); });
        EXPECT_EQ(tarvo::param_value_buffer, result);
        EXPECT_STREQ("", result);
        EXPECT_EQ("", streams.out);
        EXPECT_EQ("", streams.err);
    }
}

// The text in the buffer ends at 4095 bytes or at a NUL; the value's whole length tells
// the caller that it is not the whole value.
TEST_F(DatabaseLookup, ValueThatDoesNotFitIsCutAndItsWholeLengthKept) {
    std::string longValue;
    for (int i = 0; i < 5000; ++i)
        longValue += static_cast<char>('a' + i % 26);
    const std::string withNul("before\0after", 12);
    const struct {
        std::string value;
        std::string text;
    } cases[] = {{longValue, longValue.substr(0, 4095)}, {withNul, "before"}, {"fits", "fits"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 10));
        storeMiscValue("lookup_value", c.value);
        const char* result = tarvo::get_misc_param("lookup_value", nullptr);
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(c.text, result);
        EXPECT_EQ(c.value.size(), tarvo::param_value_length);
    }
}

TEST_F(DatabaseLookup, LookupsShareOneBuffer) {
    storeMiscValue("lookup_first", "first value");
    storeMiscValue("lookup_second", "second");
    const Connection connection = connect();
    const char* first = tarvo::get_misc_param("lookup_first", connection.get());
    ASSERT_STREQ("first value", first);
    const char* second = tarvo::get_misc_param("lookup_second", connection.get());
    EXPECT_EQ(first, second);
    EXPECT_STREQ("second", first);
}

TEST_F(DatabaseLookup, MiscLookupSendsItsQueryUnquoted) {
    storeMiscValue("lookup_value", "stored");
    const Connection connection = connect();
    EXPECT_STREQ("stored", tarvo::get_misc_param("lookup_value", connection.get()));
    const std::vector<std::string> statements = statementsOf(mysql_thread_id(connection.get()));
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ("select val from misc where param='lookup_value'", statements.back());
}

TEST_F(DatabaseLookup, OwnConnectionIsClosedAfterTheLookup) {
    storeMiscValue("lookup_value", "stored");
    const auto before = openDescriptors();
    EXPECT_STREQ("stored", tarvo::get_param_query("SELECT val FROM misc WHERE param='lookup_value'",
                                                  nullptr));
    EXPECT_EQ(before, openDescriptors());
}

// Neither failure is a system call's: the report shows no system error, whatever errno held
// before or the client library left behind.
TEST_F(DatabaseLookup, FailureOnTheCallersConnectionIsReportedAndLeavesItOpen) {
    const Connection connection = connect();
    struct Failure {
        const char* query;
        std::string message; // the server's error text follows when there is one
        bool serverError;
    };
    const Failure failures[] = {
        {"SELECT nope FROM misc",
         "Unable to query parameter by query SELECT nope FROM misc: ", true},
        {"DO 1", "Unable to store result of parameter query DO 1: no result set\n", false},
    };
    for (const Failure& failure : failures) {
        const char* result = "";
        const CapturedStreams streams = captureStreams([&] {
            errno = EINTR;
            result = tarvo::get_param_query(failure.query, connection.get());
        });
        EXPECT_EQ(nullptr, result) << failure.query;
        ASSERT_EQ(failure.serverError, mysql_errno(connection.get()) != 0) << failure.query;
        const std::string message = failure.serverError
                                        ? failure.message + mysql_error(connection.get()) + "\n"
                                        : failure.message;
        EXPECT_EQ(expectedDiagnostic(message), streams.err);
        EXPECT_EQ(streams.err, streams.out);
        EXPECT_STREQ("still open", tarvo::get_param_query("SELECT 'still open'", connection.get()));
    }
}

// The server's refusal is the whole story: no "System error" line after either report.
TEST_F(DatabaseLookup, RefusedPasswordIsReportedWithoutASystemError) {
    writeCredentials("not the password\n");
    const char* result = "";
    const CapturedStreams streams = captureStreams([&] {
        errno = EINTR;
        result = tarvo::get_param_query("SELECT val FROM misc WHERE param='lookup_value'", nullptr);
    });
    EXPECT_EQ(nullptr, result);
    const std::string expected =
        expectedDiagnostic("Unable to connect to Tarvo Database: Access denied for user "
                           "'admin'@'localhost' (using password: YES)") +
        expectedDiagnostic("Unable to connect to the mysql database\n");
    EXPECT_EQ(expected, streams.err);
    EXPECT_EQ(expected, streams.out);
}

// With utf8mb4 a character outside the Basic Multilingual Plane is no "?".
TEST_F(DatabaseLookup, FourByteCharacterComesBackByteForByte) {
    const std::string value = "admin\xF0\x9F\x98\x80@example.com"; // U+1F600
    storeMiscValue("mysql41_compatible", "true");
    storeMiscValue("lookup_value", value);
    tarvo::db_utf8_names = -1;
    const char* result = tarvo::get_misc_param("lookup_value", nullptr);
    EXPECT_EQ(1, tarvo::db_utf8_names);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(value, result);
}

// Key values are never escaped; one that could end the quoted text is refused before any
// connection is opened, so the missing credentials file goes unreported.
TEST_F(DatabaseLookup, KeyWithQuoteOrBackslashIsRefusedBeforeConnecting) {
    removeCredentials();
    for (const char* key : {"admin'email", "admin\"email", "admin\\email", "'"}) {
        const char* result = "";
        const CapturedStreams streams = captureStreams([&] {
            errno = 0;
            result = tarvo::get_misc_param(key, nullptr);
        });
        EXPECT_EQ(nullptr, result) << key;
        const std::string refusal = std::string("Refused to look up misc.val for ") + key +
                                    ": it contains a backslash or a quote\n";
        EXPECT_EQ(refusal, streams.err);
        EXPECT_EQ(refusal, streams.out);
    }
}

// The file's problem is the whole story: no word of a connection, which was never tried,
// and no "System error" line, whose ENOENT would read like a server's missing socket. errno
// still tells the cause.
TEST_F(DatabaseLookup, MissingCredentialsAreReportedAsTheFilesProblemAlone) {
    removeCredentials();
    const char* result = "";
    int error = 0;
    const CapturedStreams streams = captureStreams([&] {
        errno = 0;
        result = tarvo::get_param_query("SELECT val FROM misc WHERE param='lookup_value'", nullptr);
        error = errno;
    });
    EXPECT_EQ(nullptr, result);
    EXPECT_EQ(ENOENT, error);
    const std::string expected =
        expectedDiagnostic(std::string("Unable to open admin password "
                                       "file: ") +
                           tarvo::config::credentialsFile + ": " + std::strerror(ENOENT));
    EXPECT_EQ(expected, streams.err);
    EXPECT_EQ(expected, streams.out);
}

// A lookup through a stand-in in front of the server, which answers too slowly or goes away.
class SlowServer : public DatabaseLookup {
protected:
    void SetUp() override {
        DatabaseLookup::SetUp();
        storeMiscValue("lookup_value", "admin@example.com");
    }
    void TearDown() override {
        tarvo::db_phase_timeout_seconds = tarvo::config::databasePhaseTimeoutSeconds;
        DatabaseLookup::TearDown();
    }

    // The lookup's reports, through a proxy that misbehaves as asked.
    CapturedStreams lookUpThrough(ServerProxy::Misbehaviour misbehaviour,
                                  const std::string& trigger) {
        const ServerProxy proxy(m_directory.file("sock"), misbehaviour, trigger);
        setenv("MYSQL_UNIX_PORT", proxy.socket().c_str(), 1);
        const char* result = "";
        CapturedStreams streams =
            captureStreams([&] { result = tarvo::get_param_query(query, nullptr); });
        setenv("MYSQL_UNIX_PORT", databaseSocket().c_str(), 1);
        EXPECT_EQ(nullptr, result);
        EXPECT_EQ(streams.err, streams.out);
        return streams;
    }

    static constexpr const char* query = "SELECT val FROM misc WHERE param='lookup_value'";
    const ScratchDirectory m_directory;
};

// Each byte comes well within the read limit; only the bound on the whole lookup ends it,
// whether the server drips its greeting or the answer to the query.
TEST_F(SlowServer, DrippingServerIsGivenUpAtTheBoundOfTheLookup) {
    tarvo::db_phase_timeout_seconds = 2;
    const std::string gaveUp = "The configuration database did not answer within 2 seconds\n";
    const struct {
        const char* what;
        std::string trigger;
        std::string firstReport;
    } cases[] = {
        {"the greeting", "", "Unable to connect to Tarvo Database: "},
        {"the answer to the query", "lookup_value",
         std::string("Unable to query parameter by query ") + query + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CapturedStreams streams = lookUpThrough(ServerProxy::Misbehaviour::drip, c.trigger);
        EXPECT_EQ(0u, streams.err.rfind(c.firstReport, 0)) << streams.err;
        ASSERT_GE(streams.err.size(), gaveUp.size());
        EXPECT_EQ(gaveUp, streams.err.substr(streams.err.size() - gaveUp.size())) << streams.err;
    }
}

// The end of the stream is no system call's failure: no "System error" line, and no word
// of the bound either.
TEST_F(SlowServer, ServerThatClosesDuringTheQueryIsALostConnection) {
    const CapturedStreams streams = lookUpThrough(ServerProxy::Misbehaviour::close, "lookup_value");
    EXPECT_EQ(expectedDiagnostic(std::string("Unable to query parameter by query ") + query +
                                 ": Lost connection to server during query\n"),
              streams.err);
}

} // namespace
