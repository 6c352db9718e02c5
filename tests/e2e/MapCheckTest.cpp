// vantrel --check against tables in every state that matters, with the real postmap and with
// stand-ins for what the real one does rarely: the exit status and the lines it prints, and
// that the table and the mail log are left exactly as they were.
#include "support/AddressRefusal.h"
#include "support/Built.h"
#include "support/Command.h"
#include "support/DatabaseServer.h"
#include "support/LogSocket.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace testing_support;

const char admin[] = "admin@example.com";
const char tableFile[] = "/var/spool/postfix/tarvo/aliases.db";

std::string postfixFailure(const std::string& message) {
    return fatalReport("tarvo::mail::postfix::PostfixConfigurationError", message);
}

// The lines of a check that finds every alias pointing at `from` ("(none)": none at all).
std::string allChange(const std::string& from, const std::string& to) {
    std::string changes;
    for (const std::string& alias : aliasNames())
        changes.append(alias).append(": ").append(from).append(" -> ").append(to).append("\n");
    return changes;
}

// Records written into the sandbox's table by the real postmap, as a run writes them.
void writeTable(const Sandbox& sandbox, const std::string& records) {
    const CommandResult written =
        runCommand({"/usr/sbin/postmap", "-r", "-i", sandbox.tableName()}, records);
    ASSERT_TRUE(written.exitedWith(0)) << written.err;
}

// The table file's bytes and modification time; nothing when there is no file.
std::optional<std::pair<std::string, timespec>> tableState(const Sandbox& sandbox) {
    const std::string path = sandbox.tableDirectory() + "/aliases.db";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::make_pair(readFile(path), info.st_mtim);
}

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct CheckOutcome {
    CommandResult result;
    std::vector<std::string> records; // what reached the log socket
};

// A check in the sandbox, after which the table must be as it was, bytes and time.
CheckOutcome check(Sandbox& sandbox, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}) {
    LogSocket log(sandbox.scratch() + "/log");
    sandbox.setLogSocket(log.path());
    const auto before = tableState(sandbox);
    std::vector<std::string> command = {"--check"};
    command.insert(command.end(), args.begin(), args.end());
    CheckOutcome outcome{sandbox.run(command, extraEnv), {}};
    const auto after = tableState(sandbox);
    EXPECT_EQ(before.has_value(), after.has_value());
    if (before && after) {
        EXPECT_TRUE(before->first == after->first) << "the table's bytes changed";
        EXPECT_TRUE(before->second == after->second) << "the table's time changed";
    }
    outcome.records = log.records();
    return outcome;
}

// vantrel logs nothing for a check; postmap logs its own failures.
void expectOutcome(const CheckOutcome& outcome, int status, const std::string& out,
                   std::size_t postmapRecords = 0) {
    const CommandResult& result = outcome.result;
    EXPECT_TRUE(result.exitedWith(status)) << "wait status " << result.status << "\n" << result.err;
    EXPECT_EQ(out, result.out);
    // A failure's report is on both streams; the changes are on standard output only.
    EXPECT_EQ(status == 1 ? out : "", result.err);
    EXPECT_EQ(postmapRecords, outcome.records.size());
    for (const std::string& record : outcome.records)
        EXPECT_NE(std::string::npos, record.find(" postfix/postmap[")) << record;
}

TEST(MapCheck, ExitStatusAndLinesFollowTheTable) {
    struct Case {
        const char* what;
        std::optional<std::string> table; // the records in it; nullopt: no table
        std::string address;
        int status;
        std::string out;
    };
    std::string allButMailman = aliasRecords(admin);
    allButMailman.erase(allButMailman.find("mailman "));
    const Case cases[] = {
        {"no table", std::nullopt, admin, 3, allChange("(none)", admin)},
        {"all six equal", aliasRecords(admin), admin, 0, ""},
        {"all six equal to the national form's conversion",
         aliasRecords("admin@xn--bcher-kva.example"), "admin@bücher.example", 0, ""},
        {"all six equal to the address without the spaces around it", aliasRecords(admin),
         "  " + std::string(admin) + " ", 0, ""},
        {"one different", aliasRecords(admin) + "root other@example.com\n", admin, 3,
         std::string("root: other@example.com -> ") + admin + "\n"},
        {"one missing, another key beside", allButMailman + "abuse other@example.com\n", admin, 3,
         std::string("mailman: (none) -> ") + admin + "\n"},
        {"a different address", aliasRecords("old@example.com"), "new@example.com", 3,
         allChange("old@example.com", "new@example.com")},
        {"a refused address", aliasRecords(admin), "|cmd", 1,
         fatalReport("std::invalid_argument",
                     refusal::subject + refusal::ofEntry("|cmd", refusal::command))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        if (c.table)
            writeTable(sandbox, *c.table);
        expectOutcome(check(sandbox, {c.address}), c.status, c.out);
    }
}

TEST(MapCheck, AnUnreadableTableIsAFailure) {
    Sandbox sandbox;
    std::ofstream(sandbox.tableDirectory() + "/aliases.db") << "not a database\n";
    expectOutcome(check(sandbox, {admin}), 1,
                  postfixFailure("postmap: fatal: open database " + std::string(tableFile) + ": " +
                                 std::strerror(EINVAL) + "\n"),
                  1);
}

// What postmap -q does rarely, or only when the table changes under it, played by stand-ins;
// the table file exists, so that postmap is asked.
TEST(MapCheck, PostmapsStatusAndMessagesAreReadPrecisely) {
    struct Case {
        const char* what;
        std::string script;
        int status;
        std::string out;
    };
    const std::string missing = "postmap: fatal: open database " + std::string(tableFile) + ": " +
                                std::strerror(ENOENT) + "\n";
    const std::string denied = "postmap: fatal: open database " + std::string(tableFile) + ": " +
                               std::strerror(EACCES) + "\n";
    const Case cases[] = {
        {"no key found", "exit 1\n", 3, allChange("(none)", admin)},
        {"no key found, with a warning",
         "echo 'postmap: warning: /etc/postfix/main.cf, line 9: overriding earlier entry' >&2\n"
         "exit 1\n",
         3, allChange("(none)", admin)},
        {"the table gone in between", "printf '" + missing + "' >&2\nexit 1\n", 3,
         allChange("(none)", admin)},
        {"the table not readable", "printf '" + denied + "' >&2\nexit 1\n", 1,
         postfixFailure(denied)},
        {"a warning, then the table gone",
         "echo 'postmap: warning: something' >&2\nprintf '" + missing + "' >&2\nexit 1\n", 3,
         allChange("(none)", admin)},
        {"one key found", "printf 'root\\tother@example.com\\n'\n", 3,
         "mailer-daemon: (none) -> admin@example.com\n"
         "postmaster: (none) -> admin@example.com\n"
         "root: other@example.com -> admin@example.com\n"
         "anonymous: (none) -> admin@example.com\n"
         "drweb-daemon: (none) -> admin@example.com\n"
         "mailman: (none) -> admin@example.com\n"},
        {"a line without a tab", "echo 'root other@example.com'\n", 1,
         postfixFailure("postmap -q gave a line without a tab: root other@example.com")},
        {"silent failure", "exit 75\n", 1, postfixFailure("unknown error")},
        {"killed", "kill -KILL $$\n", 1, postfixFailure("unknown error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        writeTable(sandbox, aliasRecords(admin));
        sandbox.setPostmap("#!/bin/sh\ncat >/dev/null\n" + c.script);
        expectOutcome(check(sandbox, {admin}), c.status, c.out);
    }
}

TEST(MapCheck, PostmapIsAskedOnceForTheSixNames) {
    Sandbox sandbox;
    writeTable(sandbox, aliasRecords(admin));
    sandbox.setPostmap(recordingPostmap(sandbox));
    expectOutcome(check(sandbox, {admin}), 3, allChange("(none)", admin));
    EXPECT_EQ((std::vector<std::string>{"/usr/sbin/postmap", "-q", "-",
                                        "hash:/var/spool/postfix/tarvo/aliases"}),
              recordedArguments(sandbox));
    std::string names;
    for (const std::string& alias : aliasNames())
        names += alias + "\n";
    EXPECT_EQ(names, recordedInput(sandbox));
}

TEST(MapCheck, WithoutAnAddressTheStoredOneIsChecked) {
    struct RemoveAddress {
        ~RemoveAddress() { removeMiscValue("admin_email"); }
    } remove;
    struct Case {
        std::optional<std::string> stored; // nullopt: no row
        int status;
        std::string out;
    };
    const Case cases[] = {
        {admin, 0, ""},
        {std::string("other@example.com"), 3, allChange(admin, "other@example.com")},
        {std::nullopt, 1,
         fatalReport("std::out_of_range", "Unable to get admin e-mail address from database")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("no row"));
        if (c.stored)
            storeMiscValue("admin_email", c.stored);
        else
            removeMiscValue("admin_email");
        Sandbox sandbox;
        sandbox.setCredentials(adminPassword() + "\n");
        writeTable(sandbox, aliasRecords(admin));
        expectOutcome(check(sandbox, {}, {"MYSQL_UNIX_PORT=" + databaseSocket()}), c.status, c.out);
    }
}

// A check fails where the run would fail before postmap runs, the same way: the same exit
// status and the same report.
TEST(MapCheck, FailsWhereTheRunFailsBeforePostmap) {
    struct Case {
        const char* what;
        std::string setup; // shell commands inside the sandbox before vantrel
        std::string address;
        std::string report;
    };
    // Thirteen entries of 52 bytes, with ", " between them: 700 bytes.
    std::string longAddress = std::string(40, 'a') + "@example.com";
    for (int i = 1; i < 13; ++i)
        longAddress += ", " + std::string(40, 'a') + "@example.com";
    const Case cases[] = {
        {"an address too long for one write", "", longAddress,
         fatalReport("std::invalid_argument",
                     "the administrator's e-mail address is too long: the aliases take 4267 "
                     "bytes, more than the 4096 that reach postmap in one write")},
        {"no table directory", "mount -t tmpfs tmpfs /var/spool/postfix", admin,
         postfixFailure("the table's directory /var/spool/postfix/tarvo does not exist")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool check : {false, true}) {
            SCOPED_TRACE(check ? "--check" : "run");
            Sandbox sandbox;
            sandbox.setPostmap(recordingPostmap(sandbox));
            std::vector<std::string> command = {"sh", "-c", c.setup + "\nexec \"$0\" \"$@\"",
                                                built::vantrel};
            if (check)
                command.emplace_back("--check");
            command.push_back(c.address);
            const CommandResult result = sandbox.runInside(command);
            EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
            EXPECT_EQ(c.report, result.err);
            EXPECT_EQ(c.report, result.out);
            EXPECT_EQ(std::nullopt, recordedArguments(sandbox));
        }
    }
}

// While postmap -q looks the six up, one after the other, the table is under vantrel's shared
// lock: a writer, which takes it exclusively, cannot come between two lookups. The stand-in
// tries for the writer's lock before it hands over to the real postmap (copied beside it).
TEST(MapCheck, TheLookupRunsUnderTheTablesSharedLock) {
    Sandbox sandbox;
    writeTable(sandbox, aliasRecords(admin));
    const std::string realPostmap = sandbox.scratch() + "/real-postmap";
    std::filesystem::copy_file("/usr/sbin/postmap", realPostmap);
    const std::string seen = sandbox.scratch() + "/seen";
    sandbox.setPostmap("#!/bin/sh\nif flock --nonblock --exclusive " + std::string(tableFile) +
                       " true; then echo unlocked; else echo locked; fi >" + seen + "\nexec '" +
                       realPostmap + "' \"$@\"\n");
    expectOutcome(check(sandbox, {admin}), 0, "");
    EXPECT_EQ("locked\n", readFile(seen));
}

// Writers that switch the table between two addresses, and checks beside them: each check
// reads all six aliases from one state, so it lists none of them or all six, never a mix.
TEST(MapCheck, ChecksBesideWritersReadOneStateEachTime) {
    const int checks = 300;
    Sandbox sandbox;
    writeTable(sandbox, aliasRecords("x@example.com"));
    const std::string script = R"(v=$0
stop=$1/stop
(while [ ! -e "$stop" ]; do "$v" x@example.com; "$v" y@example.com; done) &
i=0
while [ $i -lt $2 ]; do "$v" --check x@example.com | wc -l; i=$((i + 1)); done
touch "$stop"
wait
)";
    const CommandResult result = sandbox.runInside(
        {"sh", "-c", script, built::vantrel, sandbox.scratch(), std::to_string(checks)});
    ASSERT_TRUE(result.exitedWith(0)) << result.err;
    std::map<std::string, int> counts; // lines listed: checks
    for (const std::string& line : lines(result.out))
        ++counts[line];
    int all = 0;
    for (const auto& [listed, times] : counts) {
        EXPECT_TRUE(listed == "0" || listed == "6") << times << " checks listed " << listed;
        all += times;
    }
    EXPECT_EQ(checks, all);
    std::cout << checks << " checks beside the writers: " << counts["0"] << " found nothing to "
              << "change, " << counts["6"] << " all six, " << all - counts["0"] - counts["6"]
              << " a mix\n";
}

} // namespace
