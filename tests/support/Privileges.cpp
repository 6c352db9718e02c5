#include "support/Privileges.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::optional<std::string> missingRoot() {
    if (geteuid() == 0)
        return std::nullopt;
    return "needs root (running as uid " + std::to_string(geteuid()) + ")";
}

namespace {

// The errno of unshare(CLONE_NEWNS) in a child, 0 when it worked; -1 when the probe itself
// could not run.
int probeNamespace() {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(unshare(CLONE_NEWNS) == 0 ? 0 : errno & 0xff);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::optional<std::string> missingNamespace() {
    if (auto why = missingRoot())
        return why;
    static const int error = probeNamespace();
    if (error == 0)
        return std::nullopt;
    if (error < 0)
        return std::string("needs a private mount namespace (the probe could not run)");
    return std::string("needs a private mount namespace (unshare: ") + std::strerror(error) + ")";
}

} // namespace testing_support
