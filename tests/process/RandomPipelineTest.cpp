// Pipelines drawn at random, each run in a forked child that first takes on a random caller
// state: chains of one to four children that pass their input on, exit early, close their
// output, die by a signal, start slowly, cannot start or hang; every stream setting;
// providers and receivers that throw; deadlines; 0, 1 or 2 closed, SIGCHLD blocked,
// ignored or handled with and without SA_NOCLDWAIT, SIGPIPE ignored, and a child of the
// caller's own that ends while the pipe runs.
//
// After every pipeline: launch() returned or raised one of the exceptions its callers are
// told of; where the chain is deterministic, the status and the output are right; no child
// is left, no descriptor leaked, the mask and dispositions are back, and the caller's child
// kept its status and its signal.
//
// The seed is printed with every failure; VANTREL_PIPELINE_SEED=<seed> runs the same
// pipelines again.
#include "process/ProcessPipe.h"

#include "error/SystemError.h"
#include "support/CallerState.h"
#include "support/Command.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvo::process;
using testing_support::CallersChild;
using testing_support::CallerState;
using testing_support::Collector;
using testing_support::Disposition;
using testing_support::expect;
using testing_support::Outcome;
using testing_support::outcomeOf;
using testing_support::systemErrorText;
using Child = Parameters<PipeProcessFlags>;

constexpr int pipelines = 400;

// What a child of the chain does.
enum class Kind {
    PassesOn,
    ExitsAfterReading,
    ExitsAtOnce,
    ClosesOutput,
    DiesBySignal,
    Missing,
    Hangs
};

const char* const kindNames[] = {"passes on",
                                 "exits 3 after reading",
                                 "exits 4 at once",
                                 "closes its output",
                                 "dies by SIGTERM",
                                 "missing",
                                 "hangs"};

struct LinkPlan {
    Kind kind;
    int stderrSetting; // UNSET_FD, NULL_FD, PIPE_FD or STDOUT_FD
    bool slowStart;    // a before-runner that takes its time
};

struct PipelinePlan {
    std::vector<LinkPlan> children;
    bool fed;                        // standard input piped from a provider, else NULL_FD
    std::vector<std::string> chunks; // what the provider hands out, empty ones included
    int providerThrowsAt;            // the call that throws; -1: none
    bool collected;                  // standard output piped to a receiver, else NULL_FD
    bool receiversThrow;
    int timeoutMs; // 0: none
    CallerState caller;
    bool sigpipeIgnored;
    bool callersChild;
    std::string description;
};

struct ProviderFailure : std::runtime_error {
    ProviderFailure()
        : std::runtime_error("the provider failed") {}
};

struct ReceiverFailure : std::runtime_error {
    ReceiverFailure()
        : std::runtime_error("the receiver failed") {}
};

PipelinePlan drawPipeline(std::mt19937& random) {
    const auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const auto pick = [&random](int count) {
        return std::uniform_int_distribution<int>(0, count - 1)(random);
    };
    PipelinePlan plan = {};
    plan.timeoutMs = chance(30) ? 100 + pick(300) : 0;
    const int length = 1 + pick(4);
    for (int i = 0; i < length; ++i) {
        LinkPlan child = {};
        // Mostly children that pass their input on, so that many chains are deterministic.
        child.kind = chance(60) ? Kind::PassesOn : static_cast<Kind>(1 + pick(6));
        if (child.kind == Kind::Hangs && plan.timeoutMs == 0)
            child.kind = Kind::PassesOn; // only a deadline ends it
        const int settings[] = {UNSET_FD, NULL_FD, PIPE_FD, STDOUT_FD};
        child.stderrSetting = settings[pick(4)];
        child.slowStart = chance(15);
        plan.children.push_back(child);
    }
    plan.fed = chance(80);
    for (int i = pick(6); i > 0; --i)
        plan.chunks.push_back(
            std::string(chance(20) ? 0 : pick(20000), static_cast<char>('a' + pick(26))));
    plan.providerThrowsAt = chance(10) ? pick(3) : -1;
    plan.collected = chance(80);
    plan.receiversThrow = chance(10);

    plan.caller.name = "caller";
    for (int fd = 0; fd < 3; ++fd) {
        if (chance(15))
            plan.caller.closed.push_back(fd);
    }
    if (plan.caller.closed.size() == 3)
        plan.caller.closed.pop_back(); // 0 to 2 closed
    plan.caller.signo = SIGCHLD;
    plan.caller.disposition = static_cast<Disposition>(pick(5));
    plan.sigpipeIgnored = chance(30);
    plan.callersChild = chance(50);

    std::string& text = plan.description;
    for (const LinkPlan& child : plan.children) {
        text += std::string(text.empty() ? "" : " | ") + kindNames[static_cast<int>(child.kind)] +
                " (stderr " + std::to_string(child.stderrSetting) +
                (child.slowStart ? ", slow start" : "") + ")";
    }
    text += "; " + (plan.fed ? std::to_string(plan.chunks.size()) + " chunks" : "no input");
    if (plan.providerThrowsAt >= 0)
        text += ", provider throws at call " + std::to_string(plan.providerThrowsAt);
    text += plan.collected ? ", output collected" : ", no output";
    text += plan.receiversThrow ? ", receivers throw" : "";
    text += plan.timeoutMs ? ", deadline " + std::to_string(plan.timeoutMs) + " ms" : "";
    text += "; caller: closed";
    for (int fd : plan.caller.closed)
        text += " " + std::to_string(fd);
    const char* const dispositions[] = {"as is", "blocked", "ignored", "handled with SA_RESTART",
                                        "handled with SA_NOCLDWAIT"};
    text += ", SIGCHLD " + std::string(dispositions[static_cast<int>(plan.caller.disposition)]);
    text += plan.sigpipeIgnored ? ", SIGPIPE ignored" : "";
    text += plan.callersChild ? ", a child of its own" : "";
    return plan;
}

Child describe(const LinkPlan& plan) {
    Child child("/bin/sh");
    switch (plan.kind) {
    case Kind::PassesOn:
        child = Child("cat");
        break;
    case Kind::ExitsAfterReading:
        child = Child("/bin/sh", "-c", "cat >/dev/null; exit 3");
        break;
    case Kind::ExitsAtOnce:
        child = Child("/bin/sh", "-c", "exit 4");
        break;
    case Kind::ClosesOutput:
        child = Child("/bin/sh", "-c", "exec >&-; cat >/dev/null");
        break;
    case Kind::DiesBySignal:
        child = Child("/bin/sh", "-c", "kill -TERM $$");
        break;
    case Kind::Missing:
        child = Child("/nonexistent/vantrel-random-pipeline");
        break;
    case Kind::Hangs:
        child = Child("sleep", "30");
        break;
    }
    child.m_stderr.fd = plan.stderrSetting;
    if (plan.slowStart)
        child.m_beforeRunner = [] { ::usleep(30000); };
    return child;
}

// The status the last child ends with when the run returns normally.
bool lastStatusIsRight(Kind kind, int status) {
    switch (kind) {
    case Kind::PassesOn:
    case Kind::ClosesOutput:
        return testing_support::exitedWith(status, 0);
    case Kind::ExitsAfterReading:
        return testing_support::exitedWith(status, 3);
    case Kind::ExitsAtOnce:
        return testing_support::exitedWith(status, 4);
    case Kind::DiesBySignal:
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    case Kind::Missing:
    case Kind::Hangs:
        return false; // never a normal return
    }
    return false;
}

// Which outcomes the plan allows: the exceptions its parts may raise, and whether it may
// return at all.
std::string judgeOutcome(const PipelinePlan& plan, const Outcome& outcome) {
    bool missing = false;
    bool hangs = false;
    for (const LinkPlan& child : plan.children) {
        missing = missing || child.kind == Kind::Missing;
        hangs = hangs || child.kind == Kind::Hangs;
    }
    const std::string& type = outcome.type;
    if (type.empty())
        return missing || hangs ? "returned although a child could not start or hung\n" : "";
    if (type == "tarvo::process::TimeoutError" && plan.timeoutMs > 0)
        return expect("timeout",
                      "the pipe did not end within " + std::to_string(plan.timeoutMs) + " ms",
                      outcome.message);
    if (type == "(anonymous namespace)::ProviderFailure" && plan.fed && plan.providerThrowsAt >= 0)
        return "";
    if (type == "(anonymous namespace)::ReceiverFailure" && plan.receiversThrow)
        return "";
    if (type == "tarvo::SystemError" && missing)
        return expect("failure", systemErrorText(systemErrorText("execv", ENOENT), ENOENT),
                      outcome.message);
    return "raised " + type + " (" + outcome.message + ")\n";
}

// Runs in the forked child: takes on the caller state, runs the pipeline, and tells what
// was wrong afterwards.
std::string runPipeline(const PipelinePlan& plan) {
    testing_support::enter(plan.caller);
    if (plan.sigpipeIgnored)
        std::signal(SIGPIPE, SIG_IGN);
    testing_support::callersHandlerRanSinceLastAsked(); // from now on
    const std::string signalsBefore = testing_support::signalState();
    const std::vector<int> descriptorsBefore = testing_support::openDescriptors();
    std::optional<CallersChild> callersChild;
    if (plan.callersChild)
        callersChild.emplace();
    bool callersChildEnded = false;
    const auto endCallersChild = [&] {
        if (callersChild && !callersChildEnded)
            callersChild->endNow();
        callersChildEnded = true;
    };

    std::string input;
    std::string output;
    std::vector<Collector> errors(plan.children.size());
    Pipe pipe;
    std::size_t calls = 0;
    if (plan.fed) {
        pipe.m_stdin = {PIPE_FD, [&](std::vector<char>& buffer) {
                            endCallersChild();
                            const std::size_t call = calls++;
                            if (static_cast<int>(call) == plan.providerThrowsAt)
                                throw ProviderFailure();
                            if (call >= plan.chunks.size())
                                return false;
                            buffer.assign(plan.chunks[call].begin(), plan.chunks[call].end());
                            return call + 1 < plan.chunks.size();
                        }};
        for (const std::string& chunk : plan.chunks)
            input += chunk;
    } else {
        pipe.m_stdin.fd = NULL_FD;
    }
    const auto receiver = [&](std::string& into) {
        return [&](const std::vector<char>& chunk) {
            endCallersChild();
            if (plan.receiversThrow)
                throw ReceiverFailure();
            into.append(chunk.begin(), chunk.end());
        };
    };
    pipe.m_stdout =
        plan.collected ? OutputChannel{PIPE_FD, receiver(output)} : OutputChannel{NULL_FD, {}};
    for (std::size_t i = 0; i < plan.children.size(); ++i) {
        Child child = describe(plan.children[i]);
        if (child.m_stderr.fd == PIPE_FD)
            child.m_stderr.receiver = receiver(errors[i].text);
        pipe.addProcess(child);
    }
    pipe.m_onExit = [&](std::size_t) { endCallersChild(); };
    pipe.m_timeout = std::chrono::milliseconds(plan.timeoutMs);

    int status = -1;
    const Outcome outcome = outcomeOf([&] { status = pipe.launch(); });
    endCallersChild();

    std::string problems = judgeOutcome(plan, outcome);
    if (outcome.type.empty()) {
        bool allPassOn = true;
        for (const LinkPlan& child : plan.children)
            allPassOn = allPassOn && child.kind == Kind::PassesOn;
        if (!lastStatusIsRight(plan.children.back().kind, status))
            problems += "status " + std::to_string(status) + " of the last child\n";
        if (plan.collected && output != (allPassOn ? input : ""))
            problems += "output of " + std::to_string(output.size()) + " bytes, expected " +
                        std::to_string(allPassOn ? input.size() : 0) + "\n";
    }
    if (callersChild)
        problems += testing_support::callersChildAfterwards(plan.caller, *callersChild);
    problems += testing_support::hasChildren() ? "a child is left\n" : "";
    problems += expect("signal state", signalsBefore, testing_support::signalState());
    if (testing_support::openDescriptors() != descriptorsBefore)
        problems += "descriptors differ afterwards\n";
    return problems;
}

unsigned seedOfThisRun() {
    const char* given = std::getenv("VANTREL_PIPELINE_SEED");
    return given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
}

TEST(RandomPipelineTest, EveryPipelineEndsAsDocumentedAndLeavesTheCallerAsItWas) {
    const unsigned seed = seedOfThisRun();
    std::mt19937 random(seed);
    for (int i = 0; i < pipelines; ++i) {
        const PipelinePlan plan = drawPipeline(random);
        const testing_support::ChildOutcome outcome =
            testing_support::runForked([&] { return runPipeline(plan); }, 30);
        EXPECT_TRUE(outcome.finished() && outcome.report.empty())
            << "VANTREL_PIPELINE_SEED=" << seed << ", pipeline " << i << ": " << plan.description
            << "\nstatus " << outcome.status << "\n"
            << outcome.report;
    }
}

} // namespace
