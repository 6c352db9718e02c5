#include "support/Privileges.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::optional<std::string> missingRoot() {
    if (geteuid() == 0)
        return std::nullopt;
    return "needs root (running as uid " + std::to_string(geteuid()) + ")";
}

namespace {

// What the sandbox does first, tried in a child: a mount namespace of its own, in which
// no mount reaches the machine's. A chroot whose root is no mount point refuses the second.
struct NamespaceProbe {
    const char* step; // the call that failed, null when both worked
    int error;
};

NamespaceProbe probeNamespace() {
    const pid_t pid = fork();
    if (pid < 0)
        return {"fork", errno};
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            _exit(errno & 0x7f);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(0x80 | (errno & 0x7f));
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {"waitpid", errno};
    }
    if (!WIFEXITED(status))
        return {"the probe child", 0};
    const int code = WEXITSTATUS(status);
    if (code == 0)
        return {nullptr, 0};
    return {code & 0x80 ? "making / private" : "unshare", code & 0x7f};
}

} // namespace

std::optional<std::string> missingNamespace() {
    if (auto why = missingRoot())
        return why;
    static const NamespaceProbe probe = probeNamespace();
    if (!probe.step)
        return std::nullopt;
    return std::string("needs a private mount namespace (") + probe.step + ": " +
           (probe.error ? std::strerror(probe.error) : "killed") + ")";
}

} // namespace testing_support
