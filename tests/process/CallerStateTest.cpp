// A pipe run in the states that ordinary callers are in: a standard descriptor closed, or
// all three; SIGCHLD blocked (as supervisors that wait with sigwait or signalfd pass it
// on), ignored, or handled with SA_RESTART or SA_NOCLDWAIT; SIGPIPE ignored. Whatever the
// state, launch() returns; each program sees exactly its streams and the caller's signal
// mask and ignored signals; no child is left running or unreaped; no descriptor leaks; and
// the caller's mask and dispositions are as they were.
#include "process/ProcessLaunch.h"
#include "process/ProcessPipe.h"

#include "support/Built.h"
#include "support/CallerState.h"
#include "support/Command.h"
#include "support/ProcStatus.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvo::process;
using testing_support::CallerState;
using testing_support::Collector;
using testing_support::Disposition;
using testing_support::enter;
using testing_support::expect;
using testing_support::openDescriptors;
using testing_support::Outcome;
using testing_support::outcomeOf;
using testing_support::signalState;
using testing_support::statusField;
using testing_support::systemErrorText;
using Child = Parameters<PipeProcessFlags>;

enum class Scenario {
    FedChain,
    MissingProgram,
    ThrowingBeforeRunner,
    LaunchOnItsOwn,
    MissingProgramOnItsOwn
};

struct ScenarioCase {
    std::string name;
    Scenario scenario;
};

void PrintTo(const ScenarioCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

// Three probes in a chain, fed by a provider: every byte goes through, and each probe
// reports what it was started with. A child of the caller's own ends meanwhile.
std::string runFedChain(const CallerState& state) {
    testing_support::CallersChild callersChild;
    testing_support::callersHandlerRanSinceLastAsked(); // from now on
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
                        const auto half = static_cast<std::ptrdiff_t>(input.size() / 2);
                        buffer.assign(input.begin() + (calls == 0 ? 0 : half),
                                      calls == 0 ? input.begin() + half : input.end());
                        return ++calls < 2;
                    }};
    pipe.m_stdout = {PIPE_FD, output.receiver()};
    for (Collector& collector : errors) {
        Child probe(testing_support::built::chainProbe);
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
    const std::string probed = "fds=0,1,2 blocked=" + callerMask + " ignored=" + callerIgnored;
    for (int i = 0; i < 3; ++i)
        problems += expect("probe " + std::to_string(i), probed + "\n", errors[i].text);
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
    Child probe(testing_support::built::chainProbe);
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
        output = testing_support::readAll(launch->m_stdout.fd());
        errors = testing_support::readAll(launch->m_stderr.fd());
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
    problems += testing_support::hasChildren() ? "a child is left\n" : "";
    return problems;
}

std::vector<CallerState> callerStates() {
    return {
        {"StdinClosed", {0}, 0, Disposition::Unchanged},
        {"StdoutClosed", {1}, 0, Disposition::Unchanged},
        {"StderrClosed", {2}, 0, Disposition::Unchanged},
        {"AllStandardDescriptorsClosed", {0, 1, 2}, 0, Disposition::Unchanged},
        {"SigchldBlocked", {}, SIGCHLD, Disposition::Blocked},
        {"SigchldIgnored", {}, SIGCHLD, Disposition::Ignored},
        {"SigchldHandledWithRestart", {}, SIGCHLD, Disposition::HandledWithRestart},
        {"SigchldHandledWithNoCldWait", {}, SIGCHLD, Disposition::HandledWithNoCldWait},
        {"SigpipeIgnored", {}, SIGPIPE, Disposition::Ignored},
    };
}

std::vector<ScenarioCase> scenarios() {
    return {
        {"FedChainOfThree", Scenario::FedChain},
        {"MissingProgram", Scenario::MissingProgram},
        {"BeforeRunnerThatThrows", Scenario::ThrowingBeforeRunner},
        {"LaunchOnItsOwnPipedBothWays", Scenario::LaunchOnItsOwn},
        {"MissingProgramLaunchedOnItsOwn", Scenario::MissingProgramOnItsOwn},
    };
}

class CallerStateTest : public ::testing::TestWithParam<std::tuple<CallerState, ScenarioCase>> {};

TEST_P(CallerStateTest, RunReturnsAndLeavesTheCallersWorldAsItWas) {
    const CallerState& state = std::get<0>(GetParam());
    const Scenario scenario = std::get<1>(GetParam()).scenario;
    const testing_support::ChildOutcome outcome =
        testing_support::runForked([&] { return runInState(state, scenario); }, 30);
    EXPECT_TRUE(outcome.finished()) << "status " << outcome.status;
    EXPECT_EQ("", outcome.report);
}

INSTANTIATE_TEST_SUITE_P(StatesAndScenarios, CallerStateTest,
                         ::testing::Combine(::testing::ValuesIn(callerStates()),
                                            ::testing::ValuesIn(scenarios())),
                         [](const ::testing::TestParamInfo<CallerStateTest::ParamType>& info) {
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
