// ProcessLaunch with real children: where each descriptor setting puts the child's
// standard streams, which descriptors a child keeps, its directory, environment and program
// lookup, the failures that come back from before exec, and that the parent is left with
// exactly the descriptors it had.
#include "process/ProcessLaunch.h"

#include "support/Built.h"
#include "support/Command.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvo::process;
using tarvo::PipeOwner;
using testing_support::DescriptorLimit;
using testing_support::exitedWith;
using testing_support::Identity;
using testing_support::identityOf;
using testing_support::memoryFile;
using testing_support::openDescriptors;
using testing_support::Outcome;
using testing_support::outcomeOf;
using testing_support::readAll;
using testing_support::systemErrorText;

// Puts three distinct files on the test's descriptors 0, 1 and 2 for the scope, so that
// what a child inherits can be told apart; optionally close-on-exec, as a caller's own
// descriptor may be.
class StandardStreamsReplaced {
public:
    explicit StandardStreamsReplaced(bool closeOnExec) {
        // Buffered stdio output is flushed first, so that it reaches the real streams and not the
        // memory files about to replace them.
        std::fflush(nullptr);
        for (int fd = 0; fd < 3; ++fd) {
            // The original stream is saved on a close-on-exec number of at least 3; the result is
            // -1 when that stream was not open, which the destructor handles by closing the
            // replacement.
            m_saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            m_files[fd] = memoryFile("standard stream");
            dup2(m_files[fd], fd);
            if (closeOnExec)
                fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ~StandardStreamsReplaced() {
        for (int fd = 0; fd < 3; ++fd) {
            // A stream that was not open before is closed again rather than restored.
            if (m_saved[fd] == -1) {
                close(fd);
            } else {
                dup2(m_saved[fd], fd);
                close(m_saved[fd]);
            }
            close(m_files[fd]);
        }
    }
    StandardStreamsReplaced(const StandardStreamsReplaced&) = delete;
    StandardStreamsReplaced& operator=(const StandardStreamsReplaced&) = delete;

    // The identity of the memory file now standing on the given standard stream.
    Identity identity(int fd) const { return identityOf(m_files[fd]); }

private:
    int m_saved[3];
    int m_files[3];
};

class ProcessLaunchTest : public ::testing::Test {
protected:
    std::string report() const { return m_scratch.file("probe-report"); }

    // A description of the probe, which reports its descriptors into report(); the report
    // of an earlier probe is gone.
    Parameters<PipeProcessFlags> probe() const {
        std::remove(report().c_str());
        return Parameters<PipeProcessFlags>(testing_support::built::descriptorProbe, report());
    }

    // readException is called first so that a failed start raises here, before the exit status and
    // the report are looked at.
    std::map<int, Identity> probeReport(ProcessLaunch& launch) {
        launch.readException();
        const int status = launch.wait();
        EXPECT_TRUE(exitedWith(status, 0)) << "probe status " << status;
        return testing_support::readProbeReport(report());
    }

    testing_support::ScratchDirectory m_scratch;
};

constexpr int GIVEN = -100; // in the table: a descriptor of the test's own for that stream

// Given: a file of the test's own; Standard: the test's standard stream of the number given.
enum class Seen { Null, ParentPipe, Given, Standard, Inherited, LikeStdout };

// settings may hold GIVEN, replaced by a fresh file per case; seen gives, per stream, where the
// child's descriptor must lead.
struct StreamCase {
    const char* name;
    int settings[3];
    Seen seen[3];
    bool standardStreamsCloseOnExec;
};

TEST_F(ProcessLaunchTest, ChildStreamsFollowTheirSettings) {
    const Seen N = Seen::Null, P = Seen::ParentPipe, G = Seen::Given, S = Seen::Standard,
               I = Seen::Inherited;
    const StreamCase cases[] = {
        {"null", {NULL_FD, NULL_FD, NULL_FD}, {N, N, N}, false},
        {"pipes", {PIPE_FD, PIPE_FD, PIPE_FD}, {P, P, P}, false},
        {"given", {GIVEN, GIVEN, GIVEN}, {G, G, G}, false},
        {"inherited", {INHERIT_FD, INHERIT_FD, INHERIT_FD}, {I, I, I}, false},
        {"unset stderr inherited", {INHERIT_FD, INHERIT_FD, UNSET_FD}, {I, I, I}, false},
        {"mixed", {PIPE_FD, GIVEN, NULL_FD}, {P, G, N}, false},
        {"stderr after piped stdout",
         {NULL_FD, PIPE_FD, STDOUT_FD},
         {N, P, Seen::LikeStdout},
         false},
        {"stderr after null stdout",
         {INHERIT_FD, NULL_FD, STDOUT_FD},
         {I, N, Seen::LikeStdout},
         false},
        {"stderr after inherited stdout", {INHERIT_FD, INHERIT_FD, STDOUT_FD}, {I, I, I}, false},
        {"given on their own numbers, close-on-exec", {0, 1, 2}, {S, S, S}, true},
        {"given crossed over", {2, 0, 1}, {S, S, S}, false},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        int given[3];
        int settings[3];
        for (int fd = 0; fd < 3; ++fd) {
            // A new memory file per stream and case, so each "given" file can be told apart from
            // the others.
            given[fd] = memoryFile("given");
            settings[fd] = c.settings[fd] == GIVEN ? given[fd] : c.settings[fd];
        }
        Parameters<PipeProcessFlags> child = probe();
        // stderr is set through the description, while stdin and stdout are passed to
        // launchProcess directly.
        child.m_stderr.fd = settings[2];
        Identity inherited[3];
        std::unique_ptr<ProcessLaunch> launch;
        {
            // The replacement lasts only for the launch, so the child inherits the memory files;
            // their identities are kept for the comparisons below.
            StandardStreamsReplaced streams(c.standardStreamsCloseOnExec);
            for (int fd = 0; fd < 3; ++fd)
                inherited[fd] = streams.identity(fd);
            launch = launchProcess(child, settings[0], settings[1]);
        }
        const std::map<int, Identity> seen = probeReport(*launch);
        const tarvo::FdOwner* parentEnds[3] = {&launch->m_stdin, &launch->m_stdout,
                                               &launch->m_stderr};
        Identity expected[3];
        for (int fd = 0; fd < 3; ++fd) {
            SCOPED_TRACE("descriptor " + std::to_string(fd));
            // The child reads its descriptor 0 and writes to 1 and 2.
            const std::string childAccess = fd == 0 ? "r" : "w";
            switch (c.seen[fd]) {
            case Seen::Null:
                expected[fd] = testing_support::identityOfPath("/dev/null", childAccess);
                break;
            case Seen::ParentPipe: {
                // The parent's end of a pipe has the opposite access to the child's; the child's
                // end is expected on the same pipe, with the child's access.
                const Identity parentEnd = identityOf(parentEnds[fd]->fd());
                EXPECT_EQ(fd == 0 ? "w" : "r", parentEnd.access);
                expected[fd] = {parentEnd.device, parentEnd.inode, childAccess};
                break;
            }
            case Seen::Given:
                // A given descriptor must still be open in the parent after the launch.
                EXPECT_NE(-1, fcntl(given[fd], F_GETFD)) << "the caller's descriptor was closed";
                expected[fd] = identityOf(given[fd]);
                break;
            case Seen::Standard:
                // settings[fd] names one of the test's standard streams here; in "given crossed
                // over" ({2, 0, 1}) the child's stdin must be the file the test had on 2.
                expected[fd] = inherited[settings[fd]];
                break;
            case Seen::Inherited:
                expected[fd] = inherited[fd];
                break;
            case Seen::LikeStdout:
                // expected[1] is already filled, because stream 1 is handled before stream 2 in
                // this loop.
                expected[fd] = expected[1];
                break;
            }
            if (c.seen[fd] != Seen::ParentPipe) {
                // The parent holds an end only for streams that were set to a pipe.
                EXPECT_EQ(-1, parentEnds[fd]->fd());
            }
            ASSERT_EQ(1u, seen.count(fd));
            // sameFile compares which file it is, and the access mode is compared separately,
            // since the same pipe appears with different access at its two ends.
            EXPECT_TRUE(expected[fd].sameFile(seen.at(fd)));
            EXPECT_EQ(expected[fd].access, seen.at(fd).access);
        }
        for (int fd : given)
            close(fd);
    }
}

TEST_F(ProcessLaunchTest, PipesCarryDataBothWays) {
    const std::vector<int> before = openDescriptors();
    Parameters<PipeProcessFlags> child("/bin/sh", "-c", "tr a-z A-Z; echo done >&2");
    child.m_stderr.fd = STDOUT_FD;
    std::unique_ptr<ProcessLaunch> launch = launchProcess(child, PIPE_FD, PIPE_FD);
    launch->readException();
    // Once readException has returned, both ends of the control pipe are closed, and stderr sent
    // to stdout leaves the parent no stderr end.
    EXPECT_EQ(-1, launch->m_control.fd(PipeOwner::READ_END));
    EXPECT_EQ(-1, launch->m_control.fd(PipeOwner::WRITE_END));
    EXPECT_EQ(-1, launch->m_stderr.fd());
    ASSERT_EQ(5, write(launch->m_stdin.fd(), "hello", 5));
    // Closing the parent's stdin end gives tr the end of its input, so it can finish.
    launch->m_stdin.close();
    // stderr shares the stdout pipe: "HELLO" comes from tr, whose input had no newline, and
    // "done\n" from echo.
    EXPECT_EQ("HELLOdone\n", readAll(launch->m_stdout.fd()));
    EXPECT_TRUE(exitedWith(launch->wait(), 0));
    launch.reset();
    // Destroying the launch closes every descriptor it still held.
    EXPECT_EQ(before, openDescriptors());
}

TEST_F(ProcessLaunchTest, DescriptorClosedBehindItsBackFailsTheCloseNotTheProgram) {
    for (bool explicitClose : {true, false}) {
        SCOPED_TRACE(explicitClose ? "closed explicitly" : "destroyed through its unique_ptr");
        std::unique_ptr<ProcessLaunch> launch =
            launchProcess(Parameters<PipeProcessFlags>("/bin/true"), NULL_FD, PIPE_FD);
        launch->readException();
        EXPECT_TRUE(exitedWith(launch->wait(), 0));
        // The read end of stdout is closed behind the launch's back, so its own close of it will
        // fail with EBADF.
        ASSERT_EQ(0, close(launch->m_stdout.fd()));
        if (explicitClose) {
            // An explicit close reports the failure as a SystemError and still forgets the
            // descriptor.
            const Outcome failure = outcomeOf([&] { launch->close(); });
            EXPECT_EQ("tarvo::SystemError", failure.type);
            EXPECT_EQ(systemErrorText("close", EBADF), failure.message);
            EXPECT_EQ(-1, launch->m_stdout.fd());
        }
        launch.reset(); // must not end the program with std::terminate
    }
}

// With 0 and 1 closed the control pipe lands on them, and with every number from 3 to the
// limit taken the child cannot move its write end out of the way of the streams: that is
// a failure to start, reported as one, not a start.
TEST_F(ProcessLaunchTest, ControlPipeThatCannotLeaveTheStandardNumbersFailsTheStart) {
    const testing_support::ChildOutcome outcome = testing_support::runForked(
        [] {
            // Run in a forked child, so that closing 0 and 1 and lowering the limit leave the test
            // process untouched.
            close(0);
            close(1);
            const rlimit limit = {64, 64};
            setrlimit(RLIMIT_NOFILE, &limit);
            // F_DUPFD takes the lowest free number at or above fd, so this fills every number from
            // 3 to 63 with a copy of stderr, leaving only 0 and 1 free.
            for (int fd = 3; fd < 64; ++fd)
                fcntl(2, F_DUPFD, fd);
            int status = -1;
            const Outcome failure = outcomeOf([&] {
                std::unique_ptr<ProcessLaunch> launch = launchProcess(
                    Parameters<PipeProcessFlags>("/bin/true"), INHERIT_FD, INHERIT_FD);
                try {
                    launch->readException();
                } catch (...) {
                    // The child is reaped before the exception is passed on, so that its exit
                    // status can be reported.
                    status = launch->wait();
                    throw;
                }
            });
            return failure.type + " " + failure.message + ", status " + std::to_string(status);
        },
        30);
    EXPECT_TRUE(outcome.finished()) << "status " << outcome.status;
    // 67 << 8 is the raw wait status of a normal exit with code 67.
    EXPECT_EQ("tarvo::SystemError " +
                  systemErrorText(systemErrorText("control pipe dup", EMFILE), EMFILE) +
                  ", status " + std::to_string(67 << 8),
              outcome.report);
}

struct InvalidCase {
    int settings[3];
    const char* message;
};

TEST_F(ProcessLaunchTest, InvalidSettingIsRefusedBeforeAnyDescriptorIsCreated) {
    // STDOUT_FD and UNSET_FD are refused for stdin and stdout, UNSET_FD is refused for stderr at
    // this level, and so are plain negative numbers.
    const InvalidCase cases[] = {
        {{STDOUT_FD, INHERIT_FD, INHERIT_FD}, "invalid FD for stdin"},
        {{UNSET_FD, INHERIT_FD, INHERIT_FD}, "invalid FD for stdin"},
        {{-6, PIPE_FD, PIPE_FD}, "invalid FD for stdin"},
        {{PIPE_FD, STDOUT_FD, INHERIT_FD}, "invalid FD for stdout"},
        {{PIPE_FD, UNSET_FD, PIPE_FD}, "invalid FD for stdout"},
        {{NULL_FD, -1000, NULL_FD}, "invalid FD for stdout"},
        {{PIPE_FD, PIPE_FD, UNSET_FD}, "invalid FD for stderr"},
        {{NULL_FD, NULL_FD, -6}, "invalid FD for stderr"},
    };
    // The argument vector ends with a null pointer.
    const char* const argv[] = {"/bin/true", nullptr};
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<int> before = openDescriptors();
        std::exception_ptr raised;
        {
            // Any descriptor created before the check would fail with EMFILE instead. The
            // exception is looked at only afterwards: the sanitizers need descriptors for that.
            DescriptorLimit noNewDescriptors(testing_support::lowestFreeDescriptor());
            try {
                // ProcessLaunch is constructed directly, so the three settings reach it exactly as
                // given in the table.
                ProcessLaunch launch(argv, argv[0], nullptr, nullptr, false, false, false,
                                     BeforeRunner(), c.settings[0], c.settings[1], c.settings[2]);
            } catch (...) {
                raised = std::current_exception();
            }
        }
        // Rethrown only after the limit has been restored, outside the scope.
        const Outcome outcome = outcomeOf([&] {
            if (raised)
                std::rethrow_exception(raised);
        });
        EXPECT_EQ("std::invalid_argument", outcome.type);
        EXPECT_EQ(c.message, outcome.message);
        // No descriptor was left behind by the refused construction.
        EXPECT_EQ(before, openDescriptors());
    }
}

// PATH for the scope, so that what a bare name finds depends on the test alone: a PATH
// directory that the caller may not search turns execvp's ENOENT into EACCES.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& path) {
        // PATH is saved only if it is set, so the destructor can tell restoring it from removing
        // it.
        if (const char* const saved = std::getenv("PATH"))
            m_saved = saved;
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() {
        if (m_saved)
            setenv("PATH", m_saved->c_str(), 1);
        else
            unsetenv("PATH");
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    // Empty when PATH was not set when the object was created.
    std::optional<std::string> m_saved;
};

enum class Directory { Parent, Scratch, Missing };
enum class Runner { None, ThrowsRuntimeError, ThrowsLogicError, ThrowsInt, SetsVariable };

struct FailureCase {
    const char* name;
    const char* program;
    Directory directory;
    bool environment;
    Runner runner;
    std::string type;
    std::string message;
    // The errno the raised SystemError carries, or 0 for a before-runner exception.
    int code;
    // The child's expected exit code, as shown in the table.
    int exitStatus;
};

class ChildSetup {
public:
    explicit ChildSetup(const testing_support::ScratchDirectory& scratch)
        : m_scratch(scratch) {}

    // The description of a child with the given directory, environment and before-runner.
    Parameters<PipeProcessFlags> describe(Parameters<PipeProcessFlags> child, Directory directory,
                                          bool environment, Runner runner) const {
        if (directory == Directory::Scratch)
            child.m_workingDirectory = m_scratch.path();
        if (directory == Directory::Missing)
            child.m_workingDirectory = "/nonexistent/vantrel-test-directory";
        // static, so that the array outlives this call; the description keeps only the pointer to
        // it.
        static const char* const variables[] = {"VANTREL_A=1", "VANTREL_B=two",
                                                "PATH=/usr/bin:/bin", nullptr};
        if (environment)
            child.m_environment = variables;
        const std::string message = longMessage();
        switch (runner) {
        case Runner::None:
            break;
        case Runner::ThrowsRuntimeError:
            // The message is captured by value, so the lambda does not depend on this call's local
            // variable.
            child.m_beforeRunner = [message] { throw std::runtime_error(message); };
            break;
        case Runner::ThrowsLogicError:
            // The expected outcome for this runner is a std::exception with std::exception's own
            // text, so this message does not reach the parent.
            child.m_beforeRunner = [] { throw std::logic_error("not kept"); };
            break;
        case Runner::ThrowsInt:
            child.m_beforeRunner = [] { throw 7; };
            break;
        case Runner::SetsVariable:
            // Set in the child only; the test checks afterwards that the parent's environment is
            // unchanged.
            child.m_beforeRunner = [] { setenv("VANTREL_BEFORE_RUNNER", "ran", 1); };
            break;
        }
        return child;
    }

    // Longer than one read of the control pipe.
    static std::string longMessage() {
        std::string message = "before-runner refused:";
        // Each step appends the current length, e.g. " 22" after the 22-character prefix, until
        // the text reaches at least 3000 characters.
        while (message.size() < 3000)
            message += " " + std::to_string(message.size());
        return message;
    }

private:
    const testing_support::ScratchDirectory& m_scratch;
};

TEST_F(ProcessLaunchTest, FailureBeforeExecIsRaisedInTheParentWithoutLeaks) {
    // The parent's message wraps the text of the failed call a second time with the same code,
    // e.g. for ENOENT the text for "execv" is itself passed to systemErrorText.
    const auto failedCall = [](const char* call, int code) {
        return systemErrorText(systemErrorText(call, code), code);
    };
    // Failed system calls end the child with 67, exceptions from the before-runner with 66, and a
    // thrown non-exception with 65.
    const FailureCase cases[] = {
        {"missing absolute program", "/nonexistent/vantrel-test", Directory::Parent, false,
         Runner::None, "tarvo::SystemError", failedCall("execv", ENOENT), ENOENT, 67},
        {"missing relative program", "./vantrel-test-missing", Directory::Scratch, false,
         Runner::None, "tarvo::SystemError", failedCall("execv", ENOENT), ENOENT, 67},
        {"missing bare name", "vantrel-test-missing", Directory::Parent, false, Runner::None,
         "tarvo::SystemError", failedCall("execvp", ENOENT), ENOENT, 67},
        {"bare name found only as a file that may not be run", "vantrel-test-unrunnable",
         Directory::Parent, false, Runner::None, "tarvo::SystemError", failedCall("execvp", EACCES),
         EACCES, 67},
        {"bare name with an environment is not searched", "env", Directory::Scratch, true,
         Runner::None, "tarvo::SystemError", failedCall("execve", ENOENT), ENOENT, 67},
        {"missing working directory", "/bin/true", Directory::Missing, false, Runner::None,
         "tarvo::SystemError", failedCall("cwd chdir", ENOENT), ENOENT, 67},
        {"before-runner runtime_error", "/bin/true", Directory::Parent, false,
         Runner::ThrowsRuntimeError, "std::runtime_error", ChildSetup::longMessage(), 0, 66},
        {"before-runner other exception", "/bin/true", Directory::Parent, false,
         Runner::ThrowsLogicError, "std::exception", std::exception().what(), 0, 66},
        {"before-runner non-exception", "/bin/true", Directory::Parent, false, Runner::ThrowsInt,
         "std::runtime_error", "unknown error", 0, 65},
    };
    // The search runs through the test's own directory alone; a file without execute
    // permission is refused to root as well.
    const std::string path = m_scratch.file("path");
    // A directory of its own so that PATH lookups find only files the test put there.
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    std::ofstream(path + "/vantrel-test-unrunnable") << "exit 0\n";
    // Mode 0644 gives no execute permission, so the search finds the file but fails with EACCES.
    ASSERT_EQ(0, chmod((path + "/vantrel-test-unrunnable").c_str(), 0644));
    const ScopedPath scopedPath(path);
    const ChildSetup setup(m_scratch);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> before = openDescriptors();
        const Parameters<PipeProcessFlags> child = setup.describe(
            Parameters<PipeProcessFlags>(c.program), c.directory, c.environment, c.runner);
        // Both stdin and stdout are pipes, so each failure case also checks that those pipes are
        // closed again.
        std::unique_ptr<ProcessLaunch> launch = launchProcess(child, PIPE_FD, PIPE_FD);
        const Outcome outcome = outcomeOf([&] { launch->readException(); });
        EXPECT_EQ(c.type, outcome.type);
        EXPECT_EQ(c.message, outcome.message);
        EXPECT_EQ(c.code, outcome.code);
        // The child is waited for even though it never ran its program, and its exit code tells
        // which kind of failure happened.
        const int status = launch->wait();
        EXPECT_TRUE(exitedWith(status, c.exitStatus)) << "status " << status;
        launch.reset();
        EXPECT_EQ(before, openDescriptors());
    }
}

struct RunCase {
    const char* name;
    Parameters<PipeProcessFlags> child;
    Directory directory;
    bool environment;
    Runner runner;
    std::string output;
};

TEST_F(ProcessLaunchTest, DirectoryEnvironmentLookupAndBeforeRunnerApplyInTheChild) {
    {
        // A script with a #! line, which reports the directory it runs in.
        std::ofstream script(m_scratch.file("script"));
        script << "#!/bin/sh\necho \"script ran in $(pwd)\"\n";
    }
    ASSERT_EQ(0, chmod(m_scratch.file("script").c_str(), 0755));
    ASSERT_EQ(0, mkdir(m_scratch.file("plain").c_str(), 0755));
    {
        // A script without a #! line, which exec cannot run directly.
        std::ofstream script(m_scratch.file("plain/script"));
        script << "echo \"plain script ran with $1\"\n";
    }
    ASSERT_EQ(0, chmod(m_scratch.file("plain/script").c_str(), 0755));
    using Child = Parameters<PipeProcessFlags>;
    const RunCase cases[] = {
        {"bare name searched along PATH", Child("sh", "-c", "echo found"), Directory::Parent, false,
         Runner::None, "found\n"},
        {"relative name run in the working directory", Child("./script"), Directory::Scratch, false,
         Runner::None, "script ran in " + m_scratch.path() + "\n"},
        {"file without #! run by /bin/sh, as execvp does", Child("plain/script", "one"),
         Directory::Scratch, false, Runner::None, "plain script ran with one\n"},
        {"environment replaces the parent's", Child("/usr/bin/env"), Directory::Parent, true,
         Runner::None, "VANTREL_A=1\nVANTREL_B=two\nPATH=/usr/bin:/bin\n"},
        {"before-runner runs in the child before the program",
         Child("/bin/sh", "-c", "echo \"$VANTREL_BEFORE_RUNNER\""), Directory::Parent, false,
         Runner::SetsVariable, "ran\n"},
    };
    const ChildSetup setup(m_scratch);
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parameters<PipeProcessFlags> child =
            setup.describe(c.child, c.directory, c.environment, c.runner);
        // Only stdout is piped; it collects what each child writes.
        std::unique_ptr<ProcessLaunch> launch = launchProcess(child, NULL_FD, PIPE_FD);
        launch->readException();
        EXPECT_EQ(c.output, readAll(launch->m_stdout.fd()));
        EXPECT_TRUE(exitedWith(launch->wait(), 0));
    }
    // The before-runner's setenv happened in the child alone.
    EXPECT_EQ(nullptr, std::getenv("VANTREL_BEFORE_RUNNER"));
}

// A vfork child shares errno with its parent, and a PATH search leaves the errors of the
// programs it could not start there; a launch that succeeded leaves errno as it found it.
TEST_F(ProcessLaunchTest, SuccessfulLaunchAlongPathLeavesErrnoAsItWas) {
    int errnoAfter = 0;
    std::unique_ptr<ProcessLaunch> launch;
    {
        // The first two PATH entries cannot provide "true", so the search fails on them before it
        // finds the program in /usr/bin or /bin.
        const ScopedPath path(m_scratch.path() + ":/nonexistent:/usr/bin:/bin");
        // A value nothing in the launch produces, so a changed errno can be detected.
        errno = EXDEV;
        launch = launchProcess(Parameters<PipeProcessFlags>("true"), NULL_FD, NULL_FD);
        launch->readException();
        // errno is read inside the scope, before ScopedPath's destructor calls setenv and might
        // change it.
        errnoAfter = errno;
    }
    EXPECT_EQ(EXDEV, errnoAfter) << std::strerror(errnoAfter);
    EXPECT_TRUE(exitedWith(launch->wait(), 0));
}

TEST_F(ProcessLaunchTest, ChildKeepsOnlyDescriptorsThatAreNotCloseOnExec) {
    const int inheritable = open("/dev/null", O_RDONLY); // deliberately not close-on-exec
    ASSERT_LE(3, inheritable);
    Parameters<PipeProcessFlags> holder("/bin/cat");
    // A running /bin/cat with every stream piped keeps parent-side pipe ends open while the probes
    // below are launched.
    holder.m_stderr.fd = PIPE_FD;
    std::unique_ptr<ProcessLaunch> running = launchProcess(holder, PIPE_FD, PIPE_FD);
    // Every end the parent holds must be close-on-exec, so that no later child inherits it.
    for (int parentEnd : {running->m_stdin.fd(), running->m_stdout.fd(), running->m_stderr.fd(),
                          running->m_control.fd(PipeOwner::READ_END)})
        EXPECT_EQ(FD_CLOEXEC, fcntl(parentEnd, F_GETFD) & FD_CLOEXEC) << "descriptor " << parentEnd;

    for (bool closeDescriptors : {false, true}) {
        SCOPED_TRACE(closeDescriptors ? "closing descriptors" : "keeping descriptors");
        // 0, 1 and 2 always reach the child; without closing, so does every descriptor of the test
        // that is not close-on-exec, including `inheritable`.
        std::set<int> expected = {0, 1, 2};
        if (!closeDescriptors) {
            for (int fd : openDescriptors())
                if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
                    expected.insert(fd);
            EXPECT_EQ(1u, expected.count(inheritable));
        }
        Parameters<PipeProcessFlags> child = probe();
        child.m_closeDescriptors = closeDescriptors;
        child.m_stderr.fd = NULL_FD;
        std::unique_ptr<ProcessLaunch> launch = launchProcess(child, NULL_FD, NULL_FD);
        std::set<int> seen;
        for (const auto& [fd, identity] : probeReport(*launch))
            seen.insert(fd);
        EXPECT_EQ(expected, seen);
    }

    // Closing cat's stdin ends it; it wrote nothing and exits with 0.
    running->readException();
    running->m_stdin.close();
    EXPECT_EQ("", readAll(running->m_stdout.fd()));
    EXPECT_TRUE(exitedWith(running->wait(), 0));
    close(inheritable);
}

// In a child of the test's own, whose standard output is a file it reads back at the end:
// the text buffered before a launch whose program cannot start is written once, by this
// process, and not a second time by the child that failed.
TEST_F(ProcessLaunchTest, OutputBufferedBeforeAFailedLaunchIsWrittenOnce) {
    const testing_support::ChildOutcome outcome = testing_support::runForked(
        [] {
            // A memory file becomes this child's stdout, so the text written to it can be read
            // back at the end.
            const int out = memoryFile("stdout");
            dup2(out, 1);
            // No line ends, so that the text stays in the buffers whatever their mode.
            std::cout << "from std::cout;";
            std::printf("from stdio;");
            // stdout is inherited, so a child that flushed the buffered text would write it into
            // the same file.
            std::unique_ptr<ProcessLaunch> launch = launchProcess(
                Parameters<PipeProcessFlags>("/nonexistent/vantrel-test"), NULL_FD, INHERIT_FD);
            const int code = outcomeOf([&] { launch->readException(); }).code;
            const int status = launch->wait();
            // Only now is the buffered text flushed, by this process.
            std::cout.flush();
            std::fflush(stdout);
            std::string text(256, '\0');
            text.resize(
                static_cast<std::size_t>(std::max<ssize_t>(0, pread(out, text.data(), 256, 0))));
            // A launch that did not fail with ENOENT and exit code 67 is marked in the report, so
            // the comparison below fails.
            if (code != ENOENT || !exitedWith(status, 67))
                text += " (the launch did not fail as it should)";
            return text;
        },
        30);
    EXPECT_TRUE(outcome.finished()) << "status " << outcome.status;
    // The text appears exactly once, and only from this process.
    EXPECT_EQ("from std::cout;from stdio;", outcome.report);
}

} // namespace
