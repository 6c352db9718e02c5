// Small fixtures for the tests that work with processes: what an action raised, a collector
// of a channel's data, the identity of a descriptor, the limit and
// disposition guards, a child of the caller's own, and a fork harness. How a child ended and
// reading a descriptor to its end are in Command.h.
#pragma once

#include "process/ProcessParameters.h"
#include "support/Command.h"
#include "support/ScratchDirectory.h"

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// What an action raised: the exception's dynamic type ("std::runtime_error",
// "tarvo::SystemError", ...), its what() and, for a tarvo::SystemError, its code().
// An empty type means that the action returned normally.
struct Outcome {
    std::string type;
    std::string message;
    int code = 0;
};

Outcome outcomeOf(const std::function<void()>& action);

// The text a tarvo::SystemError shows for an operation and an error number.
std::string systemErrorText(const std::string& operation, int code);

// Keeps what a pipe's channel delivers.
struct Collector {
    std::string text;

    tarvo::process::DataReceiver receiver() {
        return [this](const std::vector<char>& chunk) { text.append(chunk.begin(), chunk.end()); };
    }
};

// What an open descriptor refers to and how it was opened.
struct Identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string access; // "r", "w" or "rw"

    bool sameFile(const Identity& other) const {
        return device == other.device && inode == other.inode;
    }
};

Identity identityOf(int fd);
Identity identityOfPath(const std::string& path, const std::string& access);

// The lines of a descriptor probe's report, by descriptor.
std::map<int, Identity> readProbeReport(const std::string& path);

// Sets a signal's disposition for the scope and restores the one found.
class SignalDisposition {
public:
    SignalDisposition(int signo, void (*handler)(int));
    ~SignalDisposition();
    SignalDisposition(const SignalDisposition&) = delete;
    SignalDisposition& operator=(const SignalDisposition&) = delete;

private:
    int m_signo;
    struct sigaction m_saved;
};

// Sets the soft limit of descriptors for the scope and restores the limit found.
class DescriptorLimit {
public:
    explicit DescriptorLimit(unsigned long soft);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    static unsigned long hardLimit();

private:
    struct rlimit m_saved;
};

// The number the next descriptor this process opens would get.
int lowestFreeDescriptor();

// The handler currently set for a signal (SIG_DFL, SIG_IGN or a function).
void (*currentHandler(int signo))(int);

// Reaps every child of the test that has ended or ends, waiting for them all.
void reapChildren();

// Whether the process has a child, running or ended and not yet reaped.
bool hasChildren();

// A child of the test's own, to be ended at a chosen moment (while a pipe runs, say): it
// waits until endNow() lets it go, then exits with status 7; endNow() returns once it has
// ended, without reaping it. Not ended by then, it is killed and reaped at the end of the
// scope.
class CallersChild {
public:
    CallersChild();
    ~CallersChild();
    CallersChild(const CallersChild&) = delete;
    CallersChild& operator=(const CallersChild&) = delete;

    pid_t pid() const { return m_pid; }
    void endNow();

private:
    pid_t m_pid = -1;
    int m_release = -1; // its end of a pipe whose closing lets the child go
};

// What a forked piece of a test returned, and how its process ended.
struct ChildOutcome {
    int status = -1;    // raw wait status of the child
    std::string report; // what the body returned

    bool finished() const; // exited normally, and so in time
};

// Descriptors of the test to stand as the forked child's standard output and error; -1
// leaves the test's own.
struct ChildStreams {
    int out = -1;
    int err = -1;
};

// Runs a piece of a test in a forked child, so that what it does to the process (closed
// standard descriptors, a changed signal state, a lowered descriptor limit, a flood of
// children, a hang) stays there. The body starts with 0, 1 and 2 only, besides the
// report's own descriptor far above them; it must not use GoogleTest's assertions: the
// parent checks the text it returns. alarm() ends a child that runs past its deadline.
ChildOutcome runForked(const std::function<std::string()>& body, unsigned deadlineSeconds);

// The same for a body that writes its report itself, on the descriptor it is given, and may
// leave by _exit (or exit) with a status of its own; returning is leaving with 0.
ChildOutcome runForkedWriting(const std::function<void(int reportFd)>& body,
                              unsigned deadlineSeconds, const ChildStreams& streams = {});

} // namespace testing_support
