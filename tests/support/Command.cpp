/*
 * Runs programs with their standard streams in memory files and reads those files back.
 * startCommand() writes the input to one memory file and forks; the child maps the three files
 * onto descriptors 0 to 2 and calls execvp. The parent keeps the output and error files in a
 * StartedCommand, whose wait() reaps the program and reads both files from their start. A
 * StartedCommand that is never waited for kills and reaps its program in the destructor.
 */
#include "support/Command.h"

#include "syscall/Syscall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

int memoryFile(const char* name) {
    // MFD_CLOEXEC: the dup2 copies made in the child lack the flag, so only descriptors 0 to 2
    // reach the program.
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("memfd_create failed");
    return fd;
}

namespace {

// What a memory file holds, closing it.
std::string contents(int fd) {
    // The child wrote through a copy that shares this file offset, so without rewinding, reading
    // would begin at the end and return nothing.
    lseek(fd, 0, SEEK_SET);
    std::string text = readAll(fd);
    close(fd);
    return text;
}

} // namespace

bool exitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool CommandResult::exitedWith(int code) const {
    return testing_support::exitedWith(status, code);
}

std::string fatalReport(const std::string& className, const std::string& message) {
    return "Fatal error: " + className + "(" + message + ")\n";
}

void expectFatalReport(const CommandResult& result, const std::string& className,
                       const std::string& message) {
    const std::string report = fatalReport(className, message);
    EXPECT_TRUE(result.exitedWith(1)) << "wait status " << result.status;
    EXPECT_EQ(report, result.err);
    EXPECT_EQ(report, result.out);
}

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = tarvo::retryOnEintr([&] { return read(fd, chunk, sizeof chunk); });
        // A negative result throws with errno's text; 0 ends the loop with every byte read.
        if (n < 0)
            throw std::runtime_error(std::string("read: ") + std::strerror(errno));
        if (n == 0)
            return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

StartedCommand::StartedCommand(pid_t pid, int out, int err)
    : m_pid(pid)
    , m_out(out)
    , m_err(err) {}

StartedCommand::StartedCommand(StartedCommand&& other) noexcept
    : m_pid(other.m_pid)
    , m_out(other.m_out)
    , m_err(other.m_err) {
    // The moved-from object is left with -1 everywhere, so its destructor neither kills nor closes
    // anything.
    other.m_pid = -1;
    other.m_out = -1;
    other.m_err = -1;
}

StartedCommand::~StartedCommand() {
    // Only a program not yet waited for: SIGKILL, then a blocking waitpid, so no zombie is left.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        tarvo::retryOnEintr([&] { return waitpid(m_pid, nullptr, 0); });
    }
    for (const int fd : {m_out, m_err})
        if (fd >= 0)
            close(fd);
}

CommandResult StartedCommand::wait() {
    CommandResult result;
    tarvo::retryOnEintr([&] { return waitpid(m_pid, &result.status, 0); });
    // Cleared once the program is reaped, so the destructor never signals this pid again.
    m_pid = -1;
    result.out = contents(m_out);
    result.err = contents(m_err);
    // contents() has already closed both files; -1 keeps the destructor from closing them a second
    // time.
    m_out = -1;
    m_err = -1;
    return result;
}

StartedCommand startCommand(const std::vector<std::string>& argv, const std::string& input,
                            const std::vector<std::string>& extraEnv) {
    const int in = memoryFile("stdin");
    const int out = memoryFile("stdout");
    const int err = memoryFile("stderr");
    // A short write throws; the rewind that follows lets the child read the input from its start.
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("write failed");
    lseek(in, 0, SEEK_SET);

    // Built before fork; the pointers refer to argv's strings and end with the nullptr that execvp
    // needs.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // putenv keeps the string's pointer rather than a copy; argv's strings stay alive until
        // the exec.
        for (const std::string& assignment : extraEnv)
            putenv(const_cast<char*>(assignment.c_str()));
        execvp(args[0], args.data());
        // 127 tells the parent that execvp failed.
        _exit(127);
    }
    // The parent closes its copy of the input; the child still holds its own copy as descriptor 0.
    close(in);
    return StartedCommand(pid, out, err);
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& extraEnv) {
    return startCommand(argv, input, extraEnv).wait();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    // A file that cannot be opened leaves contents empty.
    contents << in.rdbuf();
    return contents.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // getline drops each line feed: "a\nb\n" gives {"a", "b"}, and "a\nb" gives the same.
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace testing_support
