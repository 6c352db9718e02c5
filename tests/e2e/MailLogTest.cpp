// What the real vantrel leaves in the mail log, read from a log socket of the test's own at
// /dev/log in the sandbox (a datagram socket, or a stream socket as some daemons offer), the
// cause that a failure's record keeps, and that a log which takes nothing never holds a run
// up.
#include "support/AddressRefusal.h"
#include "support/Built.h"
#include "support/Command.h"
#include "support/DatabaseServer.h"
#include "support/LogSocket.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <syslog.h>
#include <vector>

namespace {

using namespace testing_support;

struct Record {
    int priority = -1;
    std::string text;
};

// A record as syslog(3) sends it to a local socket: "<PRI>Mmm dd hh:mm:ss vantrel[PID]: ".
Record parseRecord(const std::string& datagram) {
    static const std::regex format(R"(<(\d+)>[A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d )"
                                   R"(vantrel\[[1-9]\d*\]: ([^\n]*))");
    std::smatch match;
    if (!std::regex_match(datagram, match, format)) {
        ADD_FAILURE() << "not a record: " << datagram;
        return {};
    }
    return {std::stoi(match[1]), match[2]};
}

// The report line as a record holds it: one line, without the blanks at its end.
std::string asOneLine(std::string report) {
    for (char& c : report)
        if (c == '\n')
            c = ' ';
    return report.substr(0, report.find_last_not_of(' ') + 1);
}

const char updated[] = "hash:/var/spool/postfix/tarvo/aliases: mailer-daemon, postmaster, "
                       "root, anonymous, drweb-daemon, mailman -> ";

// What a record holds at most, the header included.
const std::size_t recordSize = 2048;

// The line of the text that holds the part given; empty when none does.
// The record of a failed run: its report as one line, with how postmap ended, which the
// report does not show, after the report's first line.
std::string failureRecord(const std::string& report, const std::string& ending) {
    std::string record = asOneLine(report);
    if (!ending.empty())
        record.insert(report.find('\n'), " " + ending);
    return record;
}

std::string lineWith(const std::string& text, const std::string& part) {
    for (const std::string& line : lines(text))
        if (line.find(part) != std::string::npos)
            return line;
    return "";
}

class MailLog : public ::testing::Test {
protected:
    // A sandbox whose /dev/log is the test's socket, and the records of one run in it.
    std::vector<Record> recordsOf(const std::vector<std::string>& args, const std::string& postmap,
                                  CommandResult& result,
                                  const std::vector<std::string>& extraEnv = {},
                                  LogSocket::Kind kind = LogSocket::Kind::datagram,
                                  const std::function<void(const Sandbox&)>& prepare = {}) {
        Sandbox sandbox;
        LogSocket log(sandbox.scratch() + "/log", kind);
        sandbox.setLogSocket(log.path());
        if (!postmap.empty())
            sandbox.setPostmap("#!/bin/sh\n" + postmap);
        sandbox.setCredentials(adminPassword() + "\n");
        if (prepare)
            prepare(sandbox);
        result = sandbox.run(args, extraEnv);
        // postmap logs its own failures, as postfix/postmap: vantrel's are the others.
        static const std::regex postmapRecord(R"(<\d+>.{15} postfix/postmap\[[^]*)");
        std::vector<Record> records;
        for (const std::string& datagram : log.records())
            if (!std::regex_match(datagram, postmapRecord))
                records.push_back(parseRecord(datagram));
        return records;
    }
};

TEST_F(MailLog, ARunThatWritesOrFailsLeavesOneRecordAndOthersNone) {
    struct Case {
        std::vector<std::string> args;
        std::string postmap; // a stand-in's script, empty for the real postmap
        int status;
        std::optional<Record> record; // the failures' text is the report on standard error
    };
    const std::string failing = "cat >/dev/null\n"
                                "echo 'postmap: fatal: open database aliases.db: Permission "
                                "denied' >&2\nexit 1\n";
    const Case cases[] = {
        {{"admin@bücher.example"},
         "",
         0,
         Record{LOG_MAIL | LOG_INFO,
                std::string(updated) + "admin@xn--bcher-kva.example (from the command line)"}},
        {{"|cmd"}, "", 1, Record{LOG_MAIL | LOG_ERR, ""}},
        {{"admin@example.com"}, failing, 1, Record{LOG_MAIL | LOG_ERR, ""}},
        {{"--help"}, "", 0, std::nullopt},
        {{"--version"}, "", 0, std::nullopt},
        {{"-x"}, "", 1, std::nullopt},
        {{""}, "", 1, std::nullopt},
        {{"--check", "admin@example.com"}, "", 3, std::nullopt},
        {{"--check", "|cmd"}, "", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.postmap.empty() ? "" : ", failing postmap"));
        CommandResult result;
        const std::vector<Record> records = recordsOf(c.args, c.postmap, result);
        EXPECT_TRUE(result.exitedWith(c.status)) << "wait status " << result.status;
        if (!c.record) {
            EXPECT_EQ(0u, records.size());
            continue;
        }
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(c.record->priority, records[0].priority);
        std::string text = c.record->text;
        if (text.empty()) {
            text =
                failureRecord(result.err, c.postmap.empty() ? "" : "postmap exited with status 1");
            EXPECT_EQ(0u, text.rfind("Fatal error: ", 0)) << text;
        }
        EXPECT_EQ(text, records[0].text);
    }
}

TEST_F(MailLog, AnAddressFromTheDatabaseIsRecordedWithItsSourceAndNoPassword) {
    struct RemoveAddress {
        ~RemoveAddress() { removeMiscValue("admin_email"); }
    } remove;
    const std::vector<std::string> database = {"MYSQL_UNIX_PORT=" + databaseSocket()};
    CommandResult result;

    storeMiscValue("admin_email", "admin@пример.рф");
    std::vector<Record> records = recordsOf({}, "", result, database);
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(std::string(updated) + "admin@пример.рф (from the configuration database)",
              records[0].text);

    removeMiscValue("admin_email");
    records = recordsOf({}, "", result, database);
    EXPECT_TRUE(result.exitedWith(1));
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Fatal error: std::out_of_range(Unable to get admin e-mail address from database)",
              records[0].text);
    EXPECT_EQ(std::string::npos, records[0].text.find(adminPassword()));
}

// A log daemon that offers a stream socket gets the same records, one a connection.
TEST_F(MailLog, AStreamLogSocketGetsTheRecords) {
    const std::string failing = "cat >/dev/null\necho 'postmap: fatal: no table' >&2\nexit 1\n";
    struct Case {
        std::string postmap;
        int status;
        int priority;
    };
    for (const Case& c : {Case{"", 0, LOG_MAIL | LOG_INFO}, Case{failing, 1, LOG_MAIL | LOG_ERR}}) {
        SCOPED_TRACE(c.postmap.empty() ? "update" : "failure");
        CommandResult result;
        const std::vector<Record> records =
            recordsOf({"admin@example.com"}, c.postmap, result, {}, LogSocket::Kind::stream);
        EXPECT_TRUE(result.exitedWith(c.status)) << "wait status " << result.status;
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(c.priority, records[0].priority);
        EXPECT_EQ(c.status == 0 ? std::string(updated) + "admin@example.com (from the command line)"
                                : failureRecord(result.err, "postmap exited with status 1"),
                  records[0].text);
    }
}

// A report too long for a record loses its middle, not its cause: postmap's "fatal:" line
// after pages of complaints, and how postmap ended, and the database's diagnostics, which
// stand before the report on the standard streams, come right after its first line. A
// corrupt table makes the real postmap repeat its complaints, which the report folds.
TEST_F(MailLog, AFailureRecordKeepsItsCause) {
    CommandResult result;
    std::vector<Record> records =
        recordsOf({"admin@example.com"}, "", result, {}, LogSocket::Kind::datagram,
                  [](const Sandbox& sandbox) {
                      // The library complains a hundred times, then postmap gives up.
                      std::ofstream(sandbox.tableDirectory() + "/aliases.db", std::ios::binary)
                          << std::string(16384, '\xFF');
                  });
    EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
    std::string fatal = lineWith(result.err, "postmap: fatal: ");
    ASSERT_NE("", fatal) << result.err;
    EXPECT_NE("", lineWith(result.err, " times]")) << result.err;
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0u,
              records[0].text.rfind(
                  lines(result.err).front() + " " + fatal + " postmap exited with status 1 ", 0))
        << records[0].text;

    // Pages of complaints, each of its own.
    records = recordsOf(
        {"admin@example.com"},
        "cat >/dev/null\nfor i in $(seq 300); do echo \"postmap: warning: complaint $i\" >&2; "
        "done\necho 'postmap: fatal: gave up' >&2\nexit 1\n",
        result);
    EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
    fatal = lineWith(result.err, "postmap: fatal: ");
    ASSERT_NE("", fatal) << result.err;
    ASSERT_GT(result.err.size(), recordSize); // what the record is to shorten
    ASSERT_EQ(1u, records.size());
    const std::string& text = records[0].text;
    EXPECT_EQ(
        0u,
        text.rfind(lines(result.err).front() + " " + fatal + " postmap exited with status 1 ", 0))
        << text;
    EXPECT_EQ(')', text.back()) << text;
    EXPECT_LT(text.size(), recordSize);

    const std::string noServer = "MYSQL_UNIX_PORT=/nonexistent/vantrel.sock";
    records = recordsOf({}, "", result, {noServer});
    EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
    const std::string report =
        fatalReport("std::out_of_range", "Unable to get admin e-mail address from database");
    ASSERT_EQ(report, result.err.substr(result.err.size() - report.size())) << result.err;
    const std::string diagnostics = result.err.substr(0, result.err.size() - report.size());
    EXPECT_EQ(0u, diagnostics.rfind("Unable to connect to Tarvo Database: ", 0)) << result.err;
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(asOneLine(report) + " " + asOneLine(diagnostics), records[0].text);
}

// A log socket whose queue is full, one that nobody listens on any more, and none at all,
// of either kind: the record is dropped and the run ends as it would have, with the same
// status and output. A run held up by the log would be killed by the bound and fail on its
// status; a stream socket whose backlog is full would hold up a blocking connect. The real
// postmap makes one (glibc's openlog() as it starts) and would wait there until the bound
// ends it, so a stand-in takes its place beside a full stream socket.
TEST_F(MailLog, ALogThatTakesNothingChangesNothingOfTheRun) {
    enum Log { full, deserted, none, fullStream, desertedStream };
    const char* const names[] = {"full", "deserted", "none", "full stream", "deserted stream"};
    struct Run {
        std::string address;
        int status;
        std::string report;
    };
    const Run runs[] = {
        {"admin@example.com", 0, ""},
        {"|cmd", 1,
         "Fatal error: std::invalid_argument(" + refusal::subject +
             refusal::ofEntry("|cmd", refusal::command) + ")\n"},
    };
    for (const Log state : {full, deserted, none, fullStream, desertedStream}) {
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(names[state]) + " log, " + run.address);
            Sandbox sandbox;
            std::optional<LogSocket> log;
            const bool stream = state == fullStream || state == desertedStream;
            if (state != none) {
                log.emplace(sandbox.scratch() + "/log",
                            stream ? LogSocket::Kind::stream : LogSocket::Kind::datagram);
                sandbox.setLogSocket(log->path());
            }
            if (state == full || state == fullStream)
                log->fill();
            if (state == deserted || state == desertedStream)
                log->close();
            const bool standIn = state == fullStream;
            if (standIn)
                sandbox.setPostmap(recordingPostmap(sandbox));
            const CommandResult result =
                sandbox.runInside({"timeout", "--signal=KILL", "20", built::vantrel, run.address});
            EXPECT_TRUE(result.exitedWith(run.status)) << "wait status " << result.status;
            EXPECT_EQ(run.report, result.err);
            EXPECT_EQ(run.report, result.out);
            if (run.status == 0) {
                if (standIn)
                    EXPECT_EQ(aliasRecords("admin@example.com"), recordedInput(sandbox));
                else
                    EXPECT_EQ("admin@example.com", sandbox.lookup("root"));
            }
            if (state == full || state == fullStream) {
                const std::vector<std::string> records = log->records();
                EXPECT_FALSE(records.empty());
                for (const std::string& record : records)
                    EXPECT_EQ("filler", record);
            }
        }
    }
}

} // namespace
