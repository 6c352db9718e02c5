// What the real vantrel leaves in the mail log, read from a log socket of the test's own at
// /dev/log in the sandbox, and that a log which takes nothing never holds a run up.
#include "support/AddressRefusal.h"
#include "support/Command.h"
#include "support/DatabaseServer.h"
#include "support/LogSocket.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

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

class MailLog : public ::testing::Test {
protected:
    // A sandbox whose /dev/log is the test's socket, and the records of one run in it.
    std::vector<Record> recordsOf(const std::vector<std::string>& args, const std::string& postmap,
                                  CommandResult& result,
                                  const std::vector<std::string>& extraEnv = {}) {
        Sandbox sandbox;
        LogSocket log(sandbox.scratch() + "/log");
        sandbox.setLogSocket(log.path());
        if (!postmap.empty())
            sandbox.setPostmap("#!/bin/sh\n" + postmap);
        sandbox.setCredentials(adminPassword() + "\n");
        result = sandbox.run(args, extraEnv);
        std::vector<Record> records;
        for (const std::string& datagram : log.records())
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
            text = asOneLine(result.err);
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

// A log socket whose queue is full, one that nobody listens on any more, and none at all:
// the record is dropped and the run ends as it would have, with the same status and output.
// A run held up by the log would be killed by the bound and fail on its status.
TEST_F(MailLog, ALogThatTakesNothingChangesNothingOfTheRun) {
    enum Log { full, deserted, none };
    const char* const names[] = {"full", "deserted", "none"};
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
    for (const Log state : {full, deserted, none}) {
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(names[state]) + " log, " + run.address);
            Sandbox sandbox;
            std::optional<LogSocket> log;
            if (state != none) {
                log.emplace(sandbox.scratch() + "/log");
                sandbox.setLogSocket(log->path());
            }
            if (state == full)
                log->fill();
            if (state == deserted)
                log->close();
            const CommandResult result =
                sandbox.runInside({"timeout", "--signal=KILL", "20", VANTREL_BINARY, run.address});
            EXPECT_TRUE(result.exitedWith(run.status)) << "wait status " << result.status;
            EXPECT_EQ(run.report, result.err);
            EXPECT_EQ(run.report, result.out);
            if (run.status == 0) {
                EXPECT_EQ("admin@example.com", sandbox.lookup("root"));
            }
            if (state == full) {
                for (const std::string& datagram : log->records())
                    EXPECT_EQ("filler", datagram);
            }
        }
    }
}

} // namespace
