// A vantrel that is stopped (SIGTERM, SIGINT, SIGHUP) while postmap writes waits for postmap,
// records what happened in the mail log and then ends by the same signal, leaving no
// process behind; stopped while Postfix's settings are read, it writes nothing, records
// that, and ends by the signal, ending the program that reads at once, however long that
// would take, as it does the reading back after a failed write; stopped before any of
// Postfix's programs starts, it ends at once. The real binary in a sandbox, with stand-ins
// for postmap, postconf and getent that take their time, and a log socket of the test's own.
#include "support/Built.h"
#include "support/Command.h"
#include "support/DatabaseServer.h"
#include "support/LogSocket.h"
#include "support/Postmap.h"
#include "support/Sandbox.h"
#include "support/ServerProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Waits, within a bound that only a broken run reaches, until the condition holds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (Clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

bool endedBy(int status, int signo) {
    return WIFSIGNALED(status) && WTERMSIG(status) == signo;
}

TEST(StopSignal, DuringPostmapVantrelWaitsRecordsAndEndsByTheSignal) {
    struct Case {
        int signo;
        int postmapStatus;
        const char* record; // how the record begins: a stop is noted on its first line
    };
    const Case cases[] = {
        {SIGTERM, 0, "hash:/var/spool/postfix/tarvo/aliases: mailer-daemon, "},
        {SIGINT, 0, "hash:/var/spool/postfix/tarvo/aliases: mailer-daemon, "},
        {SIGHUP, 1,
         "Fatal error: tarvo::mail::postfix::PostfixConfigurationError(postmap: "
         "fatal: slow and failing; vantrel was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.signo));
        Sandbox sandbox;
        LogSocket log(sandbox.scratch() + "/log");
        sandbox.setLogSocket(log.path());
        const std::string scratch = sandbox.scratch();
        // The stand-in notes the signals it started with blocked and ignored (with builtins
        // only: the shell blocks signals for a moment around each fork), then its own pid;
        // then it pauses, and the signal falls into that pause; then it ends.
        std::string script = "#!/bin/sh\nwhile read -r name value; do case $name in "
                             "SigBlk:|SigIgn:) echo $value;; esac; done </proc/$$/status >";
        script.append(scratch).append("/signals\ncat >/dev/null\n");
        script.append("echo $$ >").append(scratch).append("/pid.tmp\n");
        script.append("mv ").append(scratch).append("/pid.tmp ").append(scratch).append("/pid\n");
        script.append("sleep 1\ntouch ").append(scratch).append("/ended\n");
        if (c.postmapStatus != 0)
            script.append("echo 'postmap: fatal: slow and failing' >&2\n");
        script.append("exit ").append(std::to_string(c.postmapStatus)).append("\n");
        sandbox.setPostmap(script);
        StartedCommand vantrel = sandbox.start({"admin@example.com"});
        ASSERT_TRUE(eventually([&] { return exists(scratch + "/pid"); }));
        const pid_t postmap = std::stoi(readFile(scratch + "/pid"));
        const auto stopped = Clock::now();
        ASSERT_EQ(0, kill(vantrel.pid(), c.signo));
        const CommandResult result = vantrel.wait();
        const auto waited = Clock::now() - stopped;

        EXPECT_TRUE(endedBy(result.status, c.signo)) << "wait status " << result.status;
        EXPECT_TRUE(exists(scratch + "/ended")) << "vantrel ended before postmap";
        EXPECT_FALSE(alive(postmap));
        // postmap could be stopped itself: none of the three was blocked or ignored for it.
        const std::vector<std::string> masks = lines(readFile(scratch + "/signals"));
        ASSERT_EQ(2u, masks.size());
        const unsigned long long stopSignals =
            (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGHUP - 1));
        for (const std::string& mask : masks)
            EXPECT_EQ(0u, std::stoull(mask, nullptr, 16) & stopSignals) << mask;
        const std::vector<std::string> records = log.records();
        ASSERT_EQ(1u, records.size());
        EXPECT_NE(std::string::npos, records[0].find(c.record)) << records[0];
        EXPECT_NE(std::string::npos,
                  records[0].find(std::string("; vantrel was stopped by SIG") +
                                  sigabbrev_np(c.signo) +
                                  " while postmap ran, and ended once postmap had"))
            << records[0];
        std::cout << "a stopped run waited "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                  << " ms after the signal, the stand-in pausing 1000 ms\n";
    }
}

// A postconf that takes its time: it notes that it started, then pauses, and the signal
// falls into that pause; then it gives settings under which Postfix reads the table.
std::string slowPostconf(const Sandbox& sandbox) {
    return "#!/bin/sh\ntouch '" + sandbox.scratch() + "/postconf-started'\nsleep 1\n" +
           standInSettings();
}

// Stopped while Postfix's settings are read, before the write: the table stays as it was,
// the record says so, and vantrel ends by the signal; a check prints no list.
TEST(StopSignal, WhileTheSettingsAreReadNothingIsWritten) {
    Sandbox sandbox;
    LogSocket log(sandbox.scratch() + "/log");
    sandbox.setLogSocket(log.path());
    ASSERT_TRUE(sandbox.run({"old@example.com"}).exitedWith(0));
    ASSERT_EQ(1u, log.records().size());
    sandbox.setPostconf(slowPostconf(sandbox));
    const std::string started = sandbox.scratch() + "/postconf-started";
    // Every run asks Postfix's settings, as the check does.
    const std::vector<std::string> runs[] = {{"admin@example.com"}, {"--check", "new@example.com"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.front());
        unlink(started.c_str());
        StartedCommand vantrel = sandbox.start(args);
        ASSERT_TRUE(eventually([&] { return exists(started); }));
        ASSERT_EQ(0, kill(vantrel.pid(), SIGTERM));
        const CommandResult result = vantrel.wait();

        EXPECT_TRUE(endedBy(result.status, SIGTERM)) << "wait status " << result.status;
        EXPECT_EQ("", result.out);
        EXPECT_EQ("", result.err);
        EXPECT_EQ(allAliasesTo("old@example.com"), tableContents(sandbox));
    }
    // The run's record; the check records nothing.
    const std::vector<std::string> records = log.records();
    ASSERT_EQ(1u, records.size());
    EXPECT_NE(std::string::npos,
              records[0].find("hash:/var/spool/postfix/tarvo/aliases: vantrel was stopped by "
                              "SIGTERM before the table was changed"))
        << records[0];
}

// A program that reads and would take longer than its bound: a stop ends it and vantrel at
// once, without a report, and the table stays as it was. postconf always runs for an
// address at a domain; getent, for an address literal, when inet_interfaces names a host.
TEST(StopSignal, AStopEndsAHangingReadAtOnce) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"postconf", {"postmaster@example.com"}},
        {"postconf", {"--check", "new@example.com"}},
        {"getent", {"postmaster@[192.0.2.7]"}},
        {"getent", {"--check", "postmaster@[192.0.2.7]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.front());
        Sandbox sandbox;
        LogSocket log(sandbox.scratch() + "/log");
        sandbox.setLogSocket(log.path());
        ASSERT_TRUE(sandbox.run({"old@example.com"}).exitedWith(0));
        sandbox.setPostfixSettings(Sandbox::defaultPostfixSettings() +
                                   "inet_interfaces = localhost\n");
        // It names itself by its pid, then becomes the program that hangs.
        const std::string pidFile = sandbox.scratch() + "/pid";
        std::string hanging = "#!/bin/sh\necho $$ >";
        hanging.append(pidFile).append(".tmp\nmv ").append(pidFile).append(".tmp ");
        hanging.append(pidFile).append("\nexec sleep 70\n");
        if (std::string(c.program) == "postconf")
            sandbox.setPostconf(hanging);
        else
            sandbox.setGetent(hanging);
        StartedCommand vantrel = sandbox.start(c.args);
        if (!eventually([&] { return exists(pidFile); })) {
            const CommandResult early = vantrel.wait();
            FAIL() << c.program << " did not start: status " << early.status << "\n"
                   << early.out << early.err;
        }
        const pid_t program = std::stoi(readFile(pidFile));
        const auto stopped = Clock::now();
        ASSERT_EQ(0, kill(vantrel.pid(), SIGTERM));
        const CommandResult result = vantrel.wait();
        const auto waited = Clock::now() - stopped;

        EXPECT_TRUE(endedBy(result.status, SIGTERM)) << "wait status " << result.status;
        EXPECT_EQ("", result.out);
        EXPECT_EQ("", result.err);
        EXPECT_FALSE(alive(program));
        // Far below the 60 s that the program could have run.
        EXPECT_LT(waited, std::chrono::seconds(20));
        EXPECT_EQ(allAliasesTo("old@example.com"), tableContents(sandbox));
        const std::vector<std::string> records = log.records();
        if (c.args.front() == "--check") {
            EXPECT_EQ(1u, records.size());
        } else {
            ASSERT_EQ(2u, records.size());
            EXPECT_NE(std::string::npos,
                      records[1].find("hash:/var/spool/postfix/tarvo/aliases: vantrel was stopped "
                                      "by SIGTERM before the table was changed"))
                << records[1];
        }
        std::cout << "a stop ended " << c.program << " and vantrel "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                  << " ms after the signal\n";
    }
}

// The reading back after a failed write is a read: a stop ends it at once. The stand-in fails
// the write at once and hangs in the lookup that reads the table back.
TEST(StopSignal, AStopEndsTheReadingBackAfterAFailedWrite) {
    Sandbox sandbox;
    LogSocket log(sandbox.scratch() + "/log");
    sandbox.setLogSocket(log.path());
    ASSERT_TRUE(sandbox.run({"old@example.com"}).exitedWith(0));
    const std::string pidFile = sandbox.scratch() + "/pid";
    sandbox.setPostmap("#!/bin/sh\nif [ \"$1\" = -q ]; then echo $$ >" + pidFile + ".tmp; mv " +
                       pidFile + ".tmp " + pidFile +
                       "; exec sleep 70; fi\ncat >/dev/null\n"
                       "echo 'postmap: fatal: write failed' >&2\nexit 1\n");
    StartedCommand vantrel = sandbox.start({"new@example.com"});
    ASSERT_TRUE(eventually([&] { return exists(pidFile); }));
    const pid_t lookup = std::stoi(readFile(pidFile));
    const auto stopped = Clock::now();
    ASSERT_EQ(0, kill(vantrel.pid(), SIGTERM));
    const CommandResult result = vantrel.wait();
    const auto waited = Clock::now() - stopped;

    EXPECT_TRUE(endedBy(result.status, SIGTERM)) << "wait status " << result.status;
    EXPECT_FALSE(alive(lookup));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(fatalReport("tarvo::mail::postfix::PostfixConfigurationError",
                          "postmap: fatal: write failed\nWhat the table holds could not be read: "
                          "vantrel was stopped by SIGTERM\n"),
              result.err);
    const std::vector<std::string> records = log.records();
    ASSERT_EQ(2u, records.size());
    EXPECT_NE(std::string::npos,
              records[1].find("; vantrel was stopped by SIGTERM while the table was read back "
                              "after postmap had failed"))
        << records[1];
    std::cout << "a stop ended the reading back and vantrel "
              << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
              << " ms after the signal\n";
}

// The database phase is stalled by a server that answers a byte a second; a signal then
// ends vantrel at once, before any postmap runs or any record is made.
TEST(StopSignal, BeforePostmapVantrelEndsAtOnce) {
    Sandbox sandbox;
    LogSocket log(sandbox.scratch() + "/log");
    sandbox.setLogSocket(log.path());
    sandbox.setCredentials(adminPassword() + "\n");
    sandbox.setPostmap(recordingPostmap(sandbox));
    const ServerProxy proxy(sandbox.scratch() + "/sock", ServerProxy::Misbehaviour::drip, "",
                            std::chrono::seconds(1));
    StartedCommand vantrel = sandbox.start({}, {"MYSQL_UNIX_PORT=" + proxy.socket()});
    // Once the sandbox's shell has made way for vantrel itself: the same file, whatever
    // name it has from this mount namespace (in a chroot, /proc shows another path).
    const std::string exe = "/proc/" + std::to_string(vantrel.pid()) + "/exe";
    struct stat binary = {};
    ASSERT_EQ(0, stat(built::vantrel, &binary)) << std::strerror(errno);
    ASSERT_TRUE(eventually([&] {
        struct stat running = {};
        return stat(exe.c_str(), &running) == 0 && running.st_dev == binary.st_dev &&
               running.st_ino == binary.st_ino;
    }));
    ASSERT_EQ(0, kill(vantrel.pid(), SIGTERM));
    const CommandResult result = vantrel.wait();
    EXPECT_TRUE(endedBy(result.status, SIGTERM)) << "wait status " << result.status;
    EXPECT_EQ(std::nullopt, recordedInput(sandbox));
    EXPECT_EQ(0u, log.records().size());
}

} // namespace
