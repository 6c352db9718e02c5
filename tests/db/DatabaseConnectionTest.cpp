// Connecting as the administrator with the password of the credentials file: what counts as
// the password, the files refused, a server that is not there or never answers, and the
// client library that cannot be loaded.
#include "support/DatabaseConnection.h"
#include "Configuration.h"
#include "DatabaseTestEnvironment.h"
#include "db/db_connect.h"
#include "db/mysql_client.h"
#include "support/DatabaseServer.h"
#include "support/ProcessTestSupport.h"
#include "support/ServerProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

using ConnectFunction = MYSQL* (*)(char*, std::size_t);

struct NamedConnect {
    const char* name;
    ConnectFunction connect;
};

constexpr NamedConnect connectFunctions[] = {
    {"db_connect_admin", tarvo::db_connect_admin},
    {"db_connect_admin_checked", tarvo::db_connect_admin_checked},
    {"db_connect_session", tarvo::db_connect_session},
    {"db_connect", tarvo::db_connect},
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct BoundedConnect {
    bool returned = false; // false: still waiting when the bound ran out
    bool connected = false;
    std::string message;
    int error = -1; // errno after the call
};

// Runs connect in a forked child, ended if it runs past `bound`, so that a call that hangs
// fails the test instead of hanging it. The child reports "CONNECTED ERRNO MESSAGE".
BoundedConnect connectWithin(ConnectFunction connect, std::chrono::seconds bound) {
    const ChildOutcome outcome = runForked(
        [connect] {
            char message[512] = "";
            errno = EINTR; // a stale value, as a caller may leave one
            const bool connected = connect(message, sizeof message) != nullptr;
            const int error = errno;
            return std::to_string(connected ? 1 : 0) + " " + std::to_string(error) + " " + message;
        },
        static_cast<unsigned>(bound.count()));
    BoundedConnect result;
    result.returned = outcome.finished();
    if (result.returned) {
        std::istringstream report(outcome.report);
        report >> result.connected >> result.error;
        report.get();
        std::getline(report, result.message, '\0');
    }
    return result;
}

TEST(DatabaseCredentials, FirstLineOfTheFileIsThePassword) {
    const std::string& password = adminPassword();
    ASSERT_EQ(99u, password.size());
    const std::pair<std::string, const char*> accepted[] = {
        {password + "\n", "one line"},
        {password, "no final line feed"},
        {password + "\nnot the password\n", "further lines"},
        {password + "beyond the 99th character\n", "a longer line is cut"},
        {password + "\r\n", "a DOS line end"},
    };
    for (const auto& [contents, what] : accepted) {
        writeCredentials(contents);
        char message[256] = "untouched";
        const Connection connection(tarvo::db_connect_admin(message, sizeof message));
        EXPECT_NE(nullptr, connection) << what << ": " << message;
        EXPECT_STREQ("untouched", message) << what;
    }
}

// The server tells that a password was sent: an empty one never is (below).
TEST(DatabaseCredentials, OnlyTheLineEndIsDropped) {
    const std::string prefix = "Unable to connect to Tarvo Database: ";
    const std::pair<std::string, const char*> refused[] = {
        {"\r\r\n", "(using password: YES)"}, // one carriage return stays
        {" \n", "(using password: YES)"},    // so does a blank
    };
    for (const auto& [contents, passwordUse] : refused) {
        writeCredentials(contents);
        char message[256] = "";
        EXPECT_EQ(nullptr, tarvo::db_connect_admin(message, sizeof message));
        EXPECT_EQ(0u, std::string(message).rfind(prefix, 0)) << message;
        EXPECT_TRUE(endsWith(message, passwordUse)) << message;
    }
}

// The credentials file's messages, which name it.
std::string openFailed(const std::string& reason) {
    return std::string("Unable to open admin password file: ") + tarvo::config::credentialsFile +
           ": " + reason;
}
std::string readFailed(const std::string& reason) {
    return std::string("Unable to read admin password file: ") + tarvo::config::credentialsFile +
           ": " + reason;
}

// Only a failed system call leaves errno set; for a file that is not regular nothing failed.
TEST(DatabaseCredentials, UnusableFileIsReportedByEveryEntry) {
    const struct {
        const char* what;
        void (*prepare)();
        std::string message;
        int error;
    } cases[] = {
        {"missing", removeCredentials, openFailed(std::strerror(ENOENT)), ENOENT},
        {"a directory", makeCredentialsDirectory, openFailed("not a regular file"), 0},
        {"empty", [] { writeCredentials(""); }, readFailed("the file is empty"), 0},
        {"an empty first line", [] { writeCredentials("\n" + adminPassword() + "\n"); },
         readFailed("the first line is empty"), 0},
        {"a DOS line end alone", [] { writeCredentials("\r\n"); },
         readFailed("the first line is empty"), 0},
    };
    for (const auto& [name, connect] : connectFunctions) {
        for (const auto& c : cases) {
            c.prepare();
            char message[256] = "";
            errno = EINTR;
            EXPECT_EQ(nullptr, connect(message, sizeof message)) << name << ", " << c.what;
            EXPECT_EQ(c.message, message) << name;
            EXPECT_EQ(c.error, errno) << name << ", " << c.what;
        }
    }
}

// Opening a FIFO for reading waits for a writer, and reading it waits for data.
TEST(DatabaseCredentials, FifoIsRefusedWithoutWaiting) {
    makeCredentialsFifo();
    for (const auto& [name, connect] : connectFunctions) {
        const BoundedConnect result = connectWithin(connect, 30s);
        ASSERT_TRUE(result.returned) << name << " waited on the FIFO";
        EXPECT_FALSE(result.connected) << name;
        EXPECT_EQ(openFailed("not a regular file"), result.message);
        EXPECT_EQ(0, result.error) << name;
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

class DatabaseConnection : public ::testing::Test {
protected:
    void SetUp() override { writeCredentials(adminPassword() + "\n"); }
    void TearDown() override { setenv("MYSQL_UNIX_PORT", databaseSocket().c_str(), 1); }
};

// A file that gives no password is refused before the server is asked: the server never
// sees a connection, where a usable file makes one.
TEST_F(DatabaseConnection, CredentialsThatGiveNoPasswordConnectNothing) {
    const ScratchDirectory directory;
    const ServerProxy proxy(directory.file("sock"), ServerProxy::Misbehaviour::none, "");
    setenv("MYSQL_UNIX_PORT", proxy.socket().c_str(), 1);
    const std::pair<void (*)(), const char*> unusable[] = {
        {removeCredentials, "missing"},
        {[] { writeCredentials(""); }, "empty"},
        {[] { writeCredentials("\n" + adminPassword() + "\n"); }, "an empty first line"},
    };
    for (const auto& [prepare, what] : unusable) {
        prepare();
        char message[512] = "";
        EXPECT_EQ(nullptr, tarvo::db_connect(message, sizeof message)) << what;
        EXPECT_TRUE(tarvo::db_credentials_failed()) << what;
        EXPECT_EQ(0u, proxy.connections()) << what << ": " << message;
    }
    writeCredentials(adminPassword() + "\n");
    char message[512] = "";
    const Connection connection(tarvo::db_connect(message, sizeof message));
    EXPECT_NE(nullptr, connection) << message;
    EXPECT_FALSE(tarvo::db_credentials_failed());
    EXPECT_EQ(1u, proxy.connections());
}

// The socket's ENOENT is the cause, and stays in errno.
TEST_F(DatabaseConnection, ServerThatIsNotThereIsReported) {
    const std::string socket = "/nonexistent/vantrel.sock";
    setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
    char message[512] = "";
    errno = 0;
    const Connection connection(tarvo::db_connect(message, sizeof message));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(nullptr, connection);
    const std::string text = message;
    EXPECT_EQ(0u, text.rfind("Unable to connect to Tarvo Database: ", 0)) << text;
    EXPECT_NE(std::string::npos, text.find(socket)) << text;
}

// A stopped or overloaded server: the connection is taken, and nothing ever answers.
TEST_F(DatabaseConnection, ServerThatNeverAnswersIsGivenUpOn) {
    const ScratchDirectory directory;
    const SilentListener listener(directory.file("sock"));
    setenv("MYSQL_UNIX_PORT", directory.file("sock").c_str(), 1);

    const std::chrono::seconds bound{3 * (tarvo::config::databaseConnectTimeoutSeconds +
                                          tarvo::config::databaseReadWriteTimeoutSeconds)};
    const BoundedConnect result = connectWithin(tarvo::db_connect, bound);
    // Bounded, not timed: how soon it gives up is no business of this test.
    ASSERT_TRUE(result.returned) << "still waiting after " << bound.count() << " s";
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(0u, result.message.rfind("Unable to connect to Tarvo Database: ", 0))
        << result.message;
    // The client library's wait timed out: that is the system error to show.
    EXPECT_EQ(ETIMEDOUT, result.error);
}

TEST(DatabaseClientLibrary, LibraryThatCannotBeLoadedIsReported) {
    const std::pair<const char*, const char*> libraries[] = {
        {"libmariadb.so.0-not-there", "libmariadb.so.0-not-there"}, // the loader names the file
        {"libz.so.1", "mysql_init"}, // a library, but not the client: the first missing function
    };
    for (const auto& [soname, reason] : libraries) {
        tarvo::MysqlClient client{};
        char message[512] = "";
        errno = EINTR;
        EXPECT_FALSE(tarvo::mysql_client_load(client, soname, message, sizeof message));
        const std::string text = message;
        EXPECT_EQ(
            0u,
            text.rfind(std::string("Unable to load the MySQL client library ") + soname + ": ", 0))
            << text;
        EXPECT_NE(std::string::npos, text.find(reason, text.find(": ") + 2)) << text;
        EXPECT_EQ(0, errno) << soname;
    }
}

} // namespace
