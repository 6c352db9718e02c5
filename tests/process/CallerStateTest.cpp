// A pipe run in the states that ordinary callers are in: a standard descriptor closed, or
// all three; SIGCHLD blocked (as supervisors that wait with sigwait or signalfd pass it
// on), ignored, or handled with SA_RESTART; SIGPIPE ignored. Whatever the state, launch()
// returns; each program sees exactly its streams and the caller's signal mask and ignored
// signals; no child is left running or unreaped; no descriptor leaks; and the caller's mask
// and dispositions are as they were.
#include "process/ProcessLaunch.h"
#include "process/ProcessPipe.h"

#include "ProcStatus.h"
#include "ProcessTestSupport.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvo::process;
using process_testing::Outcome;
using process_testing::outcomeOf;
using process_testing::statusField;
using process_testing::systemErrorText;
using testing_support::openDescriptors;
using Child = Parameters<PipeProcessFlags>;

volatile sig_atomic_t callersHandlerRan = 0;

void callersHandler(int) {
    callersHandlerRan = 1;
}

enum class Disposition { Unchanged, Blocked, Ignored, HandledWithRestart, HandledWithNoCldWait };

struct CallerState {
    const char* name;
    std::vector<int> closed; // standard descriptors the caller has closed
    int signo;
    Disposition disposition;
};

enum class Scenario {
    FedChain,
    MissingProgram,
    ThrowingBeforeRunner,
    LaunchOnItsOwn,
    MissingProgramOnItsOwn
};

struct ScenarioCase {
    const char* name;
    Scenario scenario;
};

// Runs in the forked child only: the test process keeps its own state.
void enter(const CallerState& state) {
    for (int fd : state.closed)
        close(fd);
    struct sigaction action = {};
    switch (state.disposition) {
    case Disposition::Unchanged:
        break;
    case Disposition::Blocked: {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, state.signo);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        break;
    }
    case Disposition::Ignored:
        action.sa_handler = SIG_IGN;
        sigaction(state.signo, &action, nullptr);
        break;
    case Disposition::HandledWithRestart:
        action.sa_handler = callersHandler;
        action.sa_flags = SA_RESTART;
        sigaction(state.signo, &action, nullptr);
        break;
    case Disposition::HandledWithNoCldWait:
        action.sa_handler = callersHandler;
        action.sa_flags = SA_NOCLDWAIT;
        sigaction(state.signo, &action, nullptr);
        break;
    }
}

// What the caller's signal state is, in a form that compares.
std::string signalState() {
    std::string state = "blocked=" + statusField("SigBlk") + " ignored=" + statusField("SigIgn");
    for (int signo : {SIGCHLD, SIGPIPE}) {
        struct sigaction action;
        sigaction(signo, nullptr, &action);
        state += " " + std::to_string(signo) + ":" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(action.sa_handler)) + "/" +
                 std::to_string(action.sa_flags &
                                (SA_RESTART | SA_SIGINFO | SA_NOCLDSTOP | SA_NOCLDWAIT));
    }
    return state;
}

struct Collector {
    std::string text;
    DataReceiver receiver() {
        return [this](const std::vector<char>& chunk) { text.append(chunk.begin(), chunk.end()); };
    }
};

std::string expect(const std::string& what, const std::string& expected,
                   const std::string& actual) {
    return expected == actual ? "" : what + ": expected [" + expected + "], got [" + actual + "]\n";
}

// What became of the caller's own child that ended while the pipe ran: its status is still
// there for the caller, and so is its SIGCHLD (pending while blocked, or handled), unless
// the caller has the kernel reap its children (SIGCHLD ignored, or SA_NOCLDWAIT), which
// leaves no status and no zombie; a handler set with SA_NOCLDWAIT still runs.
std::string callersChildAfterwards(const CallerState& state,
                                   const process_testing::CallersChild& child) {
    int status = -1;
    const pid_t reaped = waitpid(child.pid(), &status, WNOHANG);
    const bool ignored = state.signo == SIGCHLD && state.disposition == Disposition::Ignored;
    const bool noCldWait =
        state.signo == SIGCHLD && state.disposition == Disposition::HandledWithNoCldWait;
    if (ignored || noCldWait) {
        std::string problems =
            reaped == -1 && errno == ECHILD ? "" : "the caller's child was left a zombie\n";
        if (noCldWait && !callersHandlerRan)
            problems += "the caller's SIGCHLD handler did not run\n";
        return problems;
    }
    std::string problems = reaped == child.pid() && WIFEXITED(status) && WEXITSTATUS(status) == 7
                               ? ""
                               : "the caller's child lost its status\n";
    if (state.signo == SIGCHLD && state.disposition == Disposition::Blocked) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGCHLD) != 1)
            problems += "the caller's SIGCHLD is not pending\n";
    }
    if (state.signo == SIGCHLD && state.disposition == Disposition::HandledWithRestart &&
        !callersHandlerRan)
        problems += "the caller's SIGCHLD handler did not run\n";
    return problems;
}

// Three probes in a chain, fed by a provider: every byte goes through, and each probe
// reports what it was started with. A child of the caller's own ends meanwhile.
std::string runFedChain(const CallerState& state) {
    process_testing::CallersChild callersChild;
    callersHandlerRan = 0;
    const std::string line = "through three probes\n";
    std::string input;
    while (input.size() < 100000)
        input += line;
    std::size_t calls = 0;
    Collector output;
    Collector errors[3];
    Pipe pipe;
    pipe.m_stdin = {PIPE_FD, [&](std::vector<char>& buffer) {
                        if (calls == 0)
                            callersChild.endNow();
                        const std::size_t half = input.size() / 2;
                        buffer.assign(input.begin() + (calls == 0 ? 0 : half),
                                      calls == 0 ? input.begin() + half : input.end());
                        return ++calls < 2;
                    }};
    pipe.m_stdout = {PIPE_FD, output.receiver()};
    for (Collector& collector : errors) {
        Child probe(CHAIN_PROBE);
        probe.m_stderr = {PIPE_FD, collector.receiver()};
        pipe.addProcess(probe);
    }
    const std::string callerMask = statusField("SigBlk");
    const std::string callerIgnored = statusField("SigIgn");
    int status = -1;
    const Outcome outcome = outcomeOf([&] { status = pipe.launch(); });
    std::string problems = expect("outcome", "", outcome.type + outcome.message);
    problems += expect("status", "0", std::to_string(status));
    problems +=
        expect("output size", std::to_string(input.size()), std::to_string(output.text.size()));
    problems += output.text == input ? "" : "output differs from input\n";
    for (int i = 0; i < 3; ++i) {
        problems += expect("probe " + std::to_string(i),
                           "fds=0,1,2 blocked=" + callerMask + " ignored=" + callerIgnored + "\n",
                           errors[i].text);
    }
    return problems + callersChildAfterwards(state, callersChild);
}

// Alone, with its standard error on /dev/null: with 0, 1 and 2 closed in the caller, the
// control pipe's write end lands on 2, where the child's standard error goes.
std::string runMissingProgram() {
    Pipe pipe;
    Child missing("/nonexistent/vantrel-test");
    missing.m_stderr.fd = NULL_FD;
    pipe.addProcess(missing);
    const Outcome outcome = outcomeOf([&] { pipe.launch(); });
    return expect("failure",
                  "tarvo::SystemError " + systemErrorText(systemErrorText("execv", ENOENT), ENOENT),
                  outcome.type + " " + outcome.message);
}

std::string runThrowingBeforeRunner() {
    Pipe pipe;
    Child child("/bin/true");
    child.m_beforeRunner = [] { throw std::runtime_error("refused by the before-runner"); };
    pipe.addProcess(child);
    const Outcome outcome = outcomeOf([&] { pipe.launch(); });
    return expect("failure", "std::runtime_error refused by the before-runner",
                  outcome.type + " " + outcome.message);
}

// A caller that ignores SIGCHLD or sets SA_NOCLDWAIT has its children reaped by the
// kernel: wait() then blocks until the child is gone and finds no status (ECHILD), which
// stands for the one expected.
int waitFor(ProcessLaunch& launch, int expected) {
    struct sigaction action;
    sigaction(SIGCHLD, nullptr, &action);
    const bool ignored = (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
    if (!ignored && (action.sa_flags & SA_NOCLDWAIT) == 0)
        return launch.wait();
    return outcomeOf([&] { launch.wait(); }).code == ECHILD ? expected : -1;
}

// A launch outside a pipe has no catcher whose descriptors fill the numbers the caller
// closed: its own pipes land there.
std::string runLaunchOnItsOwn() {
    Child probe(CHAIN_PROBE);
    probe.m_stderr.fd = PIPE_FD;
    const std::string expected =
        "fds=0,1,2 blocked=" + statusField("SigBlk") + " ignored=" + statusField("SigIgn") + "\n";
    std::string output;
    std::string errors;
    int status = -1;
    const Outcome outcome = outcomeOf([&] {
        std::unique_ptr<ProcessLaunch> launch = launchProcess(probe, PIPE_FD, PIPE_FD);
        launch->readException();
        if (write(launch->m_stdin.fd(), "hello", 5) != 5)
            throw std::runtime_error("write to the probe failed");
        launch->m_stdin.close();
        output = process_testing::readAll(launch->m_stdout.fd());
        errors = process_testing::readAll(launch->m_stderr.fd());
        status = waitFor(*launch, 0);
        launch->close();
    });
    return expect("outcome", "", outcome.type + outcome.message) +
           expect("status", "0", std::to_string(status)) + expect("output", "hello", output) +
           expect("probe", expected, errors);
}

// With 0, 1 and 2 closed, /dev/null lands on 0 and the control pipe on 1 and 2, where the
// child's standard error goes.
std::string runMissingProgramOnItsOwn() {
    Child missing("/nonexistent/vantrel-test");
    missing.m_stderr.fd = NULL_FD;
    int status = -1;
    const Outcome outcome = outcomeOf([&] {
        std::unique_ptr<ProcessLaunch> launch = launchProcess(missing, INHERIT_FD, INHERIT_FD);
        try {
            launch->readException();
        } catch (...) {
            status = waitFor(*launch, 67 << 8);
            throw;
        }
    });
    return expect("failure",
                  "tarvo::SystemError " + systemErrorText(systemErrorText("execv", ENOENT), ENOENT),
                  outcome.type + " " + outcome.message) +
           expect("status", "67", std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

std::string runInState(const CallerState& state, Scenario scenario) {
    enter(state);
    const std::string before = signalState();
    const std::vector<int> descriptors = openDescriptors();
    std::string problems;
    switch (scenario) {
    case Scenario::FedChain:
        problems = runFedChain(state);
        break;
    case Scenario::MissingProgram:
        problems = runMissingProgram();
        break;
    case Scenario::ThrowingBeforeRunner:
        problems = runThrowingBeforeRunner();
        break;
    case Scenario::LaunchOnItsOwn:
        problems = runLaunchOnItsOwn();
        break;
    case Scenario::MissingProgramOnItsOwn:
        problems = runMissingProgramOnItsOwn();
        break;
    }
    problems += expect("signal state", before, signalState());
    problems += openDescriptors() == descriptors ? "" : "descriptors differ afterwards\n";
    problems += process_testing::hasChildren() ? "a child is left\n" : "";
    return problems;
}

TEST(CallerStateTest, EveryRunReturnsAndLeavesTheCallersWorldAsItWas) {
    const CallerState states[] = {
        {"stdin closed", {0}, 0, Disposition::Unchanged},
        {"stdout closed", {1}, 0, Disposition::Unchanged},
        {"stderr closed", {2}, 0, Disposition::Unchanged},
        {"all standard descriptors closed", {0, 1, 2}, 0, Disposition::Unchanged},
        {"SIGCHLD blocked", {}, SIGCHLD, Disposition::Blocked},
        {"SIGCHLD ignored", {}, SIGCHLD, Disposition::Ignored},
        {"SIGCHLD handled with SA_RESTART", {}, SIGCHLD, Disposition::HandledWithRestart},
        {"SIGCHLD handled with SA_NOCLDWAIT", {}, SIGCHLD, Disposition::HandledWithNoCldWait},
        {"SIGPIPE ignored", {}, SIGPIPE, Disposition::Ignored},
    };
    const ScenarioCase scenarios[] = {
        {"a fed chain of three", Scenario::FedChain},
        {"a missing program", Scenario::MissingProgram},
        {"a before-runner that throws", Scenario::ThrowingBeforeRunner},
        {"a launch on its own, piped both ways", Scenario::LaunchOnItsOwn},
        {"a missing program launched on its own", Scenario::MissingProgramOnItsOwn},
    };
    for (const CallerState& state : states) {
        for (const ScenarioCase& scenario : scenarios) {
            SCOPED_TRACE(std::string(state.name) + ", " + scenario.name);
            const process_testing::ChildOutcome outcome = process_testing::runForked(
                [&] { return runInState(state, scenario.scenario); }, 30);
            EXPECT_TRUE(outcome.finished()) << "status " << outcome.status;
            EXPECT_EQ("", outcome.report);
        }
    }
}

} // namespace
