// Process pipes with real children: feeding the first process from a provider, collecting
// every output, the exits, the pipe-level flags, SIGPIPE, and the refusals.
#include "process/ProcessPipe.h"

#include "support/Command.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace tarvo::process;
using testing_support::Collector;
using testing_support::openDescriptors;
using testing_support::Outcome;
using testing_support::outcomeOf;
using testing_support::systemErrorText;
using Child = Parameters<PipeProcessFlags>;

// Bytes of every value, NUL included, different for each seed.
std::string pattern(std::size_t size, int seed) {
    // Each byte is (i * 7 + seed * 31) mod 256. With seed 1 that gives 31, 38, 45, and so on.
    // Since 7 is odd, any 256 consecutive indices hold every byte value once, so any pattern of
    // 256 bytes or more contains NUL.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 31) % 256);
    return bytes;
}

// Hands out the chunks of its script in order, each with its "more may follow" answer.
struct ScriptedProvider {
    // Each entry pairs a chunk with the value the provider returns after putting that chunk in the
    // buffer.
    std::vector<std::pair<std::string, bool>> script;
    // Counts every call, including calls past the end of the script. Comparing it with
    // script.size() shows whether the provider was asked exactly once per entry.
    std::size_t calls = 0;
    // Latched by &&: a single call that gets a non-empty buffer turns it false for good.
    bool bufferWasEmpty = true;

    DataProvider provider() {
        // The lambda captures this, so the ScriptedProvider must outlive every use of the provider
        // it returned.
        return [this](std::vector<char>& buffer) {
            bufferWasEmpty = bufferWasEmpty && buffer.empty();
            const std::size_t call = calls++;
            // A call past the script returns false and leaves the buffer untouched. The extra call
            // shows only in calls.
            if (call >= script.size())
                return false;
            // assign replaces the buffer's contents. An empty chunk leaves the buffer empty even
            // when the entry still answers true.
            buffer.assign(script[call].first.begin(), script[call].first.end());
            return script[call].second;
        };
    }

    // The chunks joined in order. A byte-for-byte relay such as cat must print exactly this.
    std::string all() const {
        std::string bytes;
        for (const auto& chunk : script)
            bytes += chunk.first;
        return bytes;
    }
};

struct FeedCase {
    const char* name;
    const char* command; // for /bin/sh -c
    std::vector<std::pair<std::string, bool>> script;
};

TEST(ProcessPipeTest, ProviderChunksArriveByteForByte) {
    const FeedCase cases[] = {
        {"six chunks, the last with false",
         "cat",
         {{pattern(3, 1), true},
          {pattern(1, 2), true},
          {pattern(4096, 3), true},
          {pattern(65537, 4), true},
          {pattern(100000, 5), true},
          {pattern(7, 6), false}}},
        // Nothing else happens while cat waits for its input: the provider is asked again
        // all the same.
        {"empty chunks are asked again",
         "cat",
         {{"", true}, {"abc", true}, {"", true}, {"", true}, {"def", false}}},
        {"nothing at all", "cat", {{"", false}}},
    };
    // Each case builds its own Pipe, because a Pipe launches only once (see MisuseIsRefused).
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProvider input{c.script};
        Collector output;
        Pipe pipe;
        pipe.m_stdin = {PIPE_FD, input.provider()};
        pipe.m_stdout = {PIPE_FD, output.receiver()};
        pipe.m_timeout = std::chrono::seconds(10); // a provider never asked again shows here
        Child child("/bin/sh", "-c", c.command);
        child.m_stderr.fd = PIPE_FD;
        pipe.addProcess(child);
        EXPECT_EQ(0, pipe.launch());
        // Compared with EXPECT_TRUE so that a failure prints only the size, not the binary text.
        // The first case carries 3 + 1 + 4096 + 65537 + 100000 + 7 = 169644 bytes.
        EXPECT_TRUE(output.text == input.all()) << output.text.size() << " bytes came out";
        // Equal only if every entry was asked for once and the pipe stopped asking after the false
        // answer.
        EXPECT_EQ(c.script.size(), input.calls);
        EXPECT_TRUE(input.bufferWasEmpty);
    }
}

// A provider with nothing for a while is asked again without any other event (cat's output
// goes nowhere), but seldom: its waits grow to 100 ms, instead of a pass of the loop each
// moment.
TEST(ProcessPipeTest, ProviderWithNothingForAWhileIsAskedAgainSeldom) {
    // For this long, every call answers true with an empty buffer, meaning "nothing yet, more to
    // come".
    const auto idleFor = std::chrono::milliseconds(400);
    std::size_t idleCalls = 0;
    std::chrono::steady_clock::time_point idleSince;
    bool fed = false;
    Pipe pipe;
    pipe.m_stdin = {PIPE_FD, [&](std::vector<char>& buffer) {
                        const auto now = std::chrono::steady_clock::now();
                        // The first call fixes the start of the idle period; later calls measure
                        // against it.
                        if (idleCalls++ == 0)
                            idleSince = now;
                        if (now - idleSince < idleFor)
                            return true;
                        // After the idle period, one byte and false end the input, so cat sees end
                        // of file and exits.
                        buffer.assign({'x'});
                        fed = true;
                        return false;
                    }};
    pipe.m_timeout = std::chrono::seconds(10);
    Child cat("cat");
    cat.m_stderr.fd = NULL_FD;
    pipe.addProcess(cat);
    // With cat's output sent to NULL_FD, no output event wakes the loop. Only the pipe's own retry
    // of the provider can make progress.
    pipe.m_stdout.fd = NULL_FD;
    EXPECT_EQ(0, pipe.launch());
    EXPECT_TRUE(fed);
    // 1 + 2 + 4 + ... + 64 ms, then 100 ms each: about a dozen calls in 400 ms.
    EXPECT_LE(idleCalls, 20U);
}

// stdin is a pipe but no provider is set. The expected "cat status 0" shows cat got end of file at
// once, not status 124 from timeout.
TEST(ProcessPipeTest, EmptyProviderClosesTheInputAtOnce) {
    Collector output;
    Pipe pipe;
    pipe.m_stdin.fd = PIPE_FD;
    pipe.m_stdout = {PIPE_FD, output.receiver()};
    // timeout ends cat (status 124) should its input never end.
    pipe.addProcess(Child("/bin/sh", "-c", "timeout 10 cat; echo \"cat status $?\""));
    EXPECT_EQ(0, pipe.launch());
    EXPECT_EQ("cat status 0\n", output.text);
}

// An endless supply of input, as far as a child that stops reading can tell.
struct EndlessProvider {
    // 256 chunks of 65536 bytes each.
    static constexpr std::size_t chunks = 256; // 16 MiB
    std::size_t calls = 0;

    DataProvider provider() {
        return [this](std::vector<char>& buffer) {
            buffer.assign(65536, 'x');
            // The 256th call answers false. Feeding the whole supply would therefore end with
            // calls at 256.
            return ++calls < chunks;
        };
    }
};

struct EarlyEndCase {
    const char* name;
    const char* script;
    // The SIGPIPE disposition the test process holds while launch runs.
    void (*callersSigpipe)(int);
};

TEST(ProcessPipeTest, FirstProcessEndingItsInputEndsFeedingQuietly) {
    const EarlyEndCase cases[] = {
        {"exits before reading", "exit 0", SIG_DFL},
        {"closes its input and runs on", "exec 0<&-; sleep 0.2; exit 0", SIG_DFL},
        {"exits before reading, SIGPIPE ignored", "exit 0", SIG_IGN},
        {"closes its input and runs on, SIGPIPE ignored", "exec 0<&-; sleep 0.2; exit 0", SIG_IGN},
    };
    for (const EarlyEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::SignalDisposition caller(SIGPIPE, c.callersSigpipe);
        EndlessProvider input;
        Pipe pipe;
        pipe.m_stdin = {PIPE_FD, input.provider()};
        pipe.addProcess(Child("/bin/sh", "-c", c.script));
        int status = -1;
        // outcomeOf records any exception that escapes. An empty type means writing to a closed
        // input raised nothing. Under SIG_DFL, an unhandled SIGPIPE would have ended the test
        // process itself.
        const Outcome outcome = outcomeOf([&] { status = pipe.launch(); });
        EXPECT_EQ("", outcome.type) << outcome.message;
        EXPECT_EQ(0, status);
        // Fewer than 256 calls shows feeding stopped once the child's input was gone, instead of
        // pushing all 16 MiB.
        EXPECT_LT(input.calls, EndlessProvider::chunks);
        // After launch, the test process must still hold exactly the disposition set for this
        // case.
        EXPECT_EQ(c.callersSigpipe, testing_support::currentHandler(SIGPIPE));
    }
}

TEST(ProcessPipeTest, ChildStartsWithTheCallersSigpipeDisposition) {
    using Disposition = void (*)(int);
    for (const Disposition disposition : {SIG_DFL, SIG_IGN}) {
        SCOPED_TRACE(disposition == SIG_IGN ? "ignored" : "default");
        testing_support::SignalDisposition caller(SIGPIPE, disposition);
        Collector output;
        Pipe pipe;
        pipe.m_stdout = {PIPE_FD, output.receiver()};
        // grep reads its own SigIgn line, the hex mask of signals ignored in the child.
        pipe.addProcess(Child("grep", "SigIgn", "/proc/self/status"));
        ASSERT_EQ(0, pipe.launch());
        // Takes the hex digits after the colon. stoull skips the leading whitespace and stops at
        // the newline.
        const std::string mask = output.text.substr(output.text.find(':') + 1);
        // Signal n is bit n - 1. For SIGPIPE (13 on Linux), a mask of 1000 gives 0x1000 >> 12 & 1
        // = 1, so SIGPIPE is ignored.
        const bool ignored = (std::stoull(mask, nullptr, 16) >> (SIGPIPE - 1)) & 1;
        EXPECT_EQ(disposition == SIG_IGN, ignored) << output.text;
    }
}

TEST(ProcessPipeTest, ChainOfThreeCarriesTheBytesThroughTheChildren) {
    const std::vector<int> before = openDescriptors();
    std::size_t heldWhileRunning = 0;
    const std::string text = "a chain of three processes\n";
    std::string input;
    // Repeats the 27-byte line until at least 300000 bytes: 11112 copies, 300024 bytes.
    while (input.size() < 300000)
        input += text;
    // Two chunks of 100000 and 200024 bytes. The cut falls inside a line.
    ScriptedProvider chunks{{{input.substr(0, 100000), true}, {input.substr(100000), false}}};
    DataProvider provider = chunks.provider();
    Collector output;
    Pipe pipe;
    pipe.m_stdin = {PIPE_FD, [&](std::vector<char>& buffer) {
                        // Sampled at each provider call, that is, while the children run. The
                        // maximum is what the pipe held at its peak.
                        heldWhileRunning = std::max(heldWhileRunning, openDescriptors().size());
                        return provider(buffer);
                    }};
    pipe.m_stdout = {PIPE_FD, output.receiver()};
    pipe.addProcess(Child("/bin/cat"));
    // tr uppercases the text; the two cats only relay it.
    pipe.addProcess(Child("tr", "a-z", "A-Z"));
    pipe.addProcess(Child("/bin/cat"));
    EXPECT_EQ(0, pipe.launch());

    std::string expected = input;
    // Builds the expected text with the same ASCII a-z to A-Z mapping that tr performs.
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; });
    EXPECT_TRUE(expected == output.text) << output.text.size() << " bytes came out";
    // The first input's write end, the last output's read end and the catcher's pipe: the
    // pipes between the children are theirs alone.
    EXPECT_EQ(before.size() + 4, heldWhileRunning);
    // The whole list must match, not just its length: launch closes every descriptor it opened.
    EXPECT_EQ(before, openDescriptors());
}

TEST(ProcessPipeTest, OutputLeftInThePipesReachesTheReceiversBeforeLaunchReturns) {
    Collector output;
    Collector firstErrors;
    Collector secondErrors;
    bool waited = false;
    Pipe pipe;
    pipe.m_stdin.fd = NULL_FD;
    // Only the first chunk is held back, for 300 ms. Later chunks are appended without delay.
    pipe.m_stdout = {PIPE_FD, [&](const std::vector<char>& chunk) {
                         if (!waited) {
                             // Both children end while the rest waits in the pipes.
                             std::this_thread::sleep_for(std::chrono::milliseconds(300));
                             waited = true;
                         }
                         output.text.append(chunk.begin(), chunk.end());
                     }};
    // The child prints its error first, then 50000 bytes: head copies NUL bytes from /dev/zero and
    // tr turns each into 'a'.
    Child first("/bin/sh", "-c", "printf first-error >&2; head -c 50000 /dev/zero | tr '\\0' a");
    first.m_stderr = {PIPE_FD, firstErrors.receiver()};
    // The shell writes its error only after cat has seen end of file. That stderr text therefore
    // comes last of all.
    Child second("/bin/sh", "-c", "cat; printf second-error >&2");
    second.m_stderr = {PIPE_FD, secondErrors.receiver()};
    pipe.addProcess(first);
    pipe.addProcess(second);
    EXPECT_EQ(0, pipe.launch());
    // All 50000 bytes must arrive, although both children ended while most of them still sat in
    // the pipes.
    EXPECT_TRUE(std::string(50000, 'a') == output.text) << output.text.size() << " bytes";
    EXPECT_EQ("first-error", firstErrors.text);
    EXPECT_EQ("second-error", secondErrors.text);
}

TEST(ProcessPipeTest, EachEndIsReportedOnceAndTheLastStatusIsReturned) {
    std::vector<std::size_t> ended;
    Pipe pipe;
    // Receives the index of each ended process, in the order the processes were added.
    pipe.m_onExit = [&](std::size_t position) { ended.push_back(position); };
    // They end together, by a signal or with their codes.
    pipe.addProcess(Child("/bin/sh", "-c", "sleep 0.2; kill -KILL $$"));
    pipe.addProcess(Child("/bin/sh", "-c", "sleep 0.2; exit 3"));
    pipe.addProcess(Child("/bin/sh", "-c", "sleep 0.2; exit 1"));
    // 256 is the raw wait status of exit 1 (1 << 8) from the last process. The killed first
    // process and the second process's exit 3 do not change it.
    EXPECT_EQ(256, pipe.launch());
    // Sorted because processes that end together can be reported in any order.
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2}), ended);
}

TEST(ProcessPipeTest, ProcessWithoutEnvironmentTakesThePipes) {
    // Null-terminated arrays of "NAME=value" strings, the form execve takes. They are static so
    // the pointers outlive the pipe.
    static const char* const pipeEnvironment[] = {"FROM=pipe", nullptr};
    static const char* const ownEnvironment[] = {"FROM=process", nullptr};
    struct Case {
        const char* name;
        const char* const* own;
        std::string output;
    };
    // Without an environment of its own, env prints the pipe's environment. With one, the
    // process's own environment replaces the pipe's.
    for (const Case& c : {Case{"none of its own", nullptr, "FROM=pipe\n"},
                          Case{"its own", ownEnvironment, "FROM=process\n"}}) {
        SCOPED_TRACE(c.name);
        Collector output;
        Pipe pipe;
        pipe.m_environment = pipeEnvironment;
        pipe.m_stdout = {PIPE_FD, output.receiver()};
        Child env("/usr/bin/env");
        env.m_environment = c.own;
        pipe.addProcess(env);
        EXPECT_EQ(0, pipe.launch());
        EXPECT_EQ(c.output, output.text);
    }
}

TEST(ProcessPipeTest, MisuseIsRefused) {
    Pipe empty;
    // An empty pipe is refused with logic_error before anything runs.
    const Outcome nothing = outcomeOf([&] { empty.launch(); });
    EXPECT_EQ("std::logic_error", nothing.type);
    EXPECT_EQ("No processes to launch were assigned so far", nothing.message);

    Pipe pipe;
    pipe.addProcess(Child("/bin/true"));
    EXPECT_EQ(0, pipe.launch());
    // A second launch is refused even after a successful first one. addProcess on a launched pipe
    // is refused too.
    const Outcome again = outcomeOf([&] { pipe.launch(); });
    EXPECT_EQ("std::logic_error", again.type);
    EXPECT_EQ("the pipe has been launched already", again.message);
    EXPECT_EQ("adding processes to the launched pipe is prohibited",
              outcomeOf([&] { pipe.addProcess(Child("/bin/true")); }).message);
}

TEST(ProcessPipeTest, ProgramThatCannotStartInTheMiddleRaisesItsFailure) {
    const std::vector<int> before = openDescriptors();
    Pipe pipe;
    pipe.addProcess(Child("/bin/true"));
    // The middle program cannot start. Its ENOENT comes out of launch as SystemError, with the
    // execv text wrapped once more under the same code.
    pipe.addProcess(Child("/nonexistent/vantrel-test"));
    pipe.addProcess(Child("/bin/cat"));
    const Outcome failure = outcomeOf([&] { pipe.launch(); });
    EXPECT_EQ("tarvo::SystemError", failure.type);
    EXPECT_EQ(ENOENT, failure.code);
    EXPECT_EQ(systemErrorText(systemErrorText("execv", ENOENT), ENOENT), failure.message);
    // No descriptor is left open, although launch failed after starting a child.
    EXPECT_EQ(before, openDescriptors());
    // The first process had started, so the pipe counts as launched.
    EXPECT_EQ("the pipe has been launched already", outcomeOf([&] { pipe.launch(); }).message);
}

// Runs as the before-runner, which the "stop came before the launch" case shows runs in a started
// process before its program. It outlasts that case's 200 ms deadline.
void outlastTheDeadline() {
    sleep(10);
}

// Throws on its first call. launch must pass the exception on with its type and text intact.
bool refuseToProvide(std::vector<char>&) {
    throw std::runtime_error("provider refused");
}

// A stop descriptor for a pipe: the read end of a pipe of the test's own, and a way to stop.
struct StopPipe {
    tarvo::PipeOwner ends;

    StopPipe() { ends.open("stop pipe"); }
    // Readable once stop() has written its byte. The pipe watches it as its stop descriptor.
    int descriptor() const { return ends.fd(tarvo::PipeOwner::READ_END); }
    void stop() const {
        ASSERT_EQ(1, write(ends.fd(tarvo::PipeOwner::WRITE_END), "s", 1)) << std::strerror(errno);
    }
};

struct FailedRunCase {
    const char* name;
    // Configures a fresh Pipe for the case: its processes, its callbacks and its limits.
    std::function<void(Pipe&)> setUp;
    std::string failure; // the exception's type and text
};

// Whatever makes launch() fail while children run, it kills those still running and
// reaps them all before the exception leaves: no child is left, running or unreaped. The
// programs run as the pipe's own children, not under a shell that would leave its own
// children behind when it is killed.
TEST(ProcessPipeTest, NoChildOutlivesAFailedLaunch) {
    const FailedRunCase cases[] = {
        {"a receiver throws",
         [](Pipe& pipe) {
             // Throws on the first output chunk, "data" from the shell, while sleep 10 still holds
             // the chain open.
             pipe.m_stdout = {PIPE_FD, [](const std::vector<char>&) {
                                  throw std::runtime_error("receiver refused");
                              }};
             pipe.addProcess(Child("/bin/sh", "-c", "echo data; exec sleep 10"));
             pipe.addProcess(Child("/bin/cat"));
         },
         "std::runtime_error receiver refused"},
        {"a provider throws",
         [](Pipe& pipe) {
             pipe.m_stdin = {PIPE_FD, refuseToProvide};
             pipe.addProcess(Child("/bin/sleep", "10"));
         },
         "std::runtime_error provider refused"},
        {"the second program is missing",
         [](Pipe& pipe) {
             pipe.addProcess(Child("/bin/sleep", "10"));
             pipe.addProcess(Child("/nonexistent/vantrel-test"));
             pipe.addProcess(Child("/bin/cat"));
         },
         "tarvo::SystemError " + systemErrorText(systemErrorText("execv", ENOENT), ENOENT)},
        {"the deadline passes",
         [](Pipe& pipe) {
             // 200 ms against two 10-second sleeps: only the deadline can end this launch.
             pipe.m_timeout = std::chrono::milliseconds(200);
             pipe.addProcess(Child("/bin/sleep", "10"));
             pipe.addProcess(Child("/bin/sleep", "10"));
         },
         "tarvo::process::TimeoutError the pipe did not end within 200 ms"},
        {"a before-runner outlasts the deadline",
         [](Pipe& pipe) {
             pipe.m_timeout = std::chrono::milliseconds(200);
             pipe.m_beforeRunner = outlastTheDeadline;
             pipe.addProcess(Child("/bin/true"));
         },
         "tarvo::process::TimeoutError the pipe did not end within 200 ms"},
        {"a stop came before the launch",
         [](Pipe& pipe) {
             // Static so it outlives the Pipe and its std::function. A capture-less lambda, as in
             // the next case, can also name it.
             static const StopPipe stop;
             // The byte is written before launch, so the stop descriptor is already readable when
             // launch begins.
             stop.stop();
             pipe.m_stopDescriptor = stop.descriptor();
             // A process that started would fail before its program, and say so.
             pipe.m_beforeRunner = [] { throw std::runtime_error("a process started"); };
             pipe.addProcess(Child("/bin/sleep", "10"));
         },
         "tarvo::process::StoppedError the pipe was stopped"},
        {"a stop comes while the children run",
         [](Pipe& pipe) {
             static const StopPipe stop;
             pipe.m_stopDescriptor = stop.descriptor();
             // The first output from the running chain sets off the stop while sleep is still
             // running.
             pipe.m_stdout = {PIPE_FD, [](const std::vector<char>&) { stop.stop(); }};
             pipe.addProcess(Child("/bin/sh", "-c", "echo running; exec sleep 10"));
             pipe.addProcess(Child("/bin/cat"));
         },
         "tarvo::process::StoppedError the pipe was stopped"},
    };
    for (const FailedRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a forked process under the limit passed as 30. hasChildren therefore
        // sees only the children this pipe left behind, and a hung case cannot stall the other
        // cases.
        const testing_support::ChildOutcome outcome = testing_support::runForked(
            [&] {
                Pipe pipe;
                c.setUp(pipe);
                const Outcome failure = outcomeOf([&] { pipe.launch(); });
                // Any remaining child adds text to the report, so the comparison with the expected
                // failure fails.
                return failure.type + " " + failure.message +
                       (testing_support::hasChildren() ? ", and a child is left" : "");
            },
            30);
        // False if the forked run did not end normally, for example when it overran its limit.
        EXPECT_TRUE(outcome.finished()) << "status " << outcome.status;
        EXPECT_EQ(c.failure, outcome.report);
    }
}

TEST(ProcessPipeTest, ChildrenOfTheCallerKeepTheirStatuses) {
    testing_support::CallersChild callersChild;
    // It ends while the pipe runs: the provider's first call lets it go and waits for it.
    Pipe pipe;
    pipe.m_stdin = {PIPE_FD, [&](std::vector<char>& buffer) {
                        callersChild.endNow();
                        buffer.assign(5, 'x');
                        return false;
                    }};
    pipe.m_stdout.fd = NULL_FD;
    pipe.addProcess(Child("/bin/cat"));
    EXPECT_EQ(0, pipe.launch());
    int status = -1;
    // WNOHANG must return the pid. The caller's child was not reaped by the pipe, so its status is
    // still there for its owner.
    ASSERT_EQ(callersChild.pid(), waitpid(callersChild.pid(), &status, WNOHANG));
    EXPECT_TRUE(testing_support::exitedWith(status, 7)) << "status " << status;
}

TEST(ProcessPipeTest, DeadlineTooFarForTheClockIsNone) {
    Pipe pipe;
    // Adding max() to the clock's current time cannot be represented. launch must run with no
    // deadline instead of failing or timing out at once.
    pipe.m_timeout = std::chrono::milliseconds::max();
    pipe.addProcess(Child("/bin/true"));
    EXPECT_EQ(0, pipe.launch());
}

TEST(ProcessPipeTest, LaunchFromACallbackOfARunningLaunchIsRefused) {
    Pipe inner;
    inner.addProcess(Child("/bin/true"));
    Outcome refused;
    Pipe outer;
    // m_onExit runs inside the outer launch while that launch's catcher is installed. That is why
    // the inner launch fails with the catcher's message.
    outer.m_onExit = [&](std::size_t) { refused = outcomeOf([&] { inner.launch(); }); };
    outer.addProcess(Child("/bin/true"));
    EXPECT_EQ(0, outer.launch());
    EXPECT_EQ("std::logic_error", refused.type);
    EXPECT_EQ("ProcessSetCatcher instance has been installed already", refused.message);
    // Refused before any process started: the inner pipe is not launched yet.
    EXPECT_EQ(0, inner.launch());
}

} // namespace
