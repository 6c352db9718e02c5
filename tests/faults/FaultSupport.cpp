/*
 * Runs a test body in a forked child under an alarm deadline and carries the text it returns back
 * to the parent over a pipe. It also runs the built binary as nobody inside a sandbox. The child
 * closes descriptors 3 to 1023 except its report end, moved to 200 or the next free number above.
 * The parent reads the pipe until end-of-file, then reaps the child to get its raw status.
 */
#include "FaultSupport.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fault_testing {

namespace {

constexpr int reportDescriptor = 200; // well above any descriptor a body counts on

// Loops until the whole text is written, retrying on EINTR. Any other failure, or a write of zero
// bytes, stops silently, so the parent sees a shortened report.
void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

bool ChildOutcome::finished() const {
    // A child killed by SIGALRM at the deadline, or exiting with a non-zero code, counts as
    // unfinished.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ChildOutcome runForked(const std::function<std::string()>& body, unsigned deadlineSeconds) {
    int report[2];
    // O_CLOEXEC keeps both pipe ends out of any program that is later executed in the parent or
    // the child.
    if (::pipe2(report, O_CLOEXEC) == -1)
        throw std::runtime_error("pipe2 failed");
    const pid_t pid = ::fork();
    if (pid == -1)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The body starts with 0, 1 and 2 only, besides the report's own descriptor far
        // above: a test that counts descriptors can tell which numbers come next.
        const int reportFd = ::fcntl(report[1], F_DUPFD_CLOEXEC, reportDescriptor);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != reportFd)
                ::close(fd);
        }
        // SIGALRM's default action ends the child; make sure the test's own setup has not
        // taken it away.
        std::signal(SIGALRM, SIG_DFL);
        ::alarm(deadlineSeconds);
        std::string text;
        // Any exception from body becomes the report text instead of escaping, so the child still
        // writes its report and leaves with _exit(0).
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("unexpected exception: ") + e.what();
        } catch (...) {
            text = "unexpected exception";
        }
        writeAll(reportFd, text);
        ::_exit(0);
    }
    ::close(report[1]);
    ChildOutcome outcome;
    char chunk[4096];
    // The parent closed its own write end first, so read returns 0 once every copy of the child's
    // end is closed, for example at the child's exit.
    for (;;) {
        const ssize_t n = ::read(report[0], chunk, sizeof chunk);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        outcome.report.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    // Retries on EINTR so that a signal arriving during the wait does not leave status at -1.
    while (::waitpid(pid, &outcome.status, 0) == -1 && errno == EINTR) {
    }
    return outcome;
}

testing_support::CommandResult runAsNobody(const testing_support::Sandbox& sandbox,
                                           const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    const std::string copy = sandbox.scratch() + "/vantrel";
    fs::copy_file(VANTREL_BINARY, copy, fs::copy_options::overwrite_existing);
    // The mode gives everyone read and execute on the copy, so nobody can run it.
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // setpriv sets nobody's real and effective user id and nogroup's group ids, clears
    // supplementary groups, then runs the copy with the caller's arguments appended.
    std::vector<std::string> argv = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", copy};
    argv.insert(argv.end(), args.begin(), args.end());
    return sandbox.runInside(argv);
}

} // namespace fault_testing
