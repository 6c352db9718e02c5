// Runs a program as a user would and keeps what it wrote on each standard stream.
#pragma once

#include "support/OpenDescriptors.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct CommandResult {
    int status = -1; // raw wait status
    std::string out;
    std::string err;

    bool exitedWith(int code) const;
};

// Whether a raw wait status is a normal exit with the code given.
bool exitedWith(int status, int code);

// The report vantrel gives on both streams when it gives up: "Fatal error: CLASS(MESSAGE)".
std::string fatalReport(const std::string& className, const std::string& message);

// Expects vantrel to have given up: exit status 1 and fatalReport(className, message) on
// both standard streams.
void expectFatalReport(const CommandResult& result, const std::string& className,
                       const std::string& message);

// A command that startCommand() started and nobody has waited for yet; one left so is
// killed and reaped by the destructor.
class StartedCommand {
public:
    StartedCommand(pid_t pid, int out, int err);
    ~StartedCommand();
    StartedCommand(StartedCommand&& other) noexcept;
    StartedCommand(const StartedCommand&) = delete;
    StartedCommand& operator=(const StartedCommand&) = delete;
    StartedCommand& operator=(StartedCommand&&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for its end and returns its status and what it wrote; only once.
    CommandResult wait();

private:
    pid_t m_pid;
    int m_out;
    int m_err;
};

// Runs argv[0] (searched in PATH) with the given standard input; the environment is the
// test's own plus the "NAME=value" entries of extraEnv.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::vector<std::string>& extraEnv = {});
// The same, without waiting for it.
StartedCommand startCommand(const std::vector<std::string>& argv, const std::string& input = "",
                            const std::vector<std::string>& extraEnv = {});

// A close-on-exec file in memory, empty, for a standard stream to be kept and read back;
// the caller owns the descriptor. Throws std::runtime_error when none can be made.
int memoryFile(const char* name);

// Reads a blocking descriptor to its end.
std::string readAll(int fd);

// A whole file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);
// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

} // namespace testing_support
