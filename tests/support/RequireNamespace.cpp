// require_namespace COMMAND [ARGUMENT...]
//
// Runs COMMAND as a CTest test that makes its own private mount namespace (a script's
// `unshare -m --propagation private`): where this process could not make one, it prints
// the reason, with the probe the sandbox's tests skip on (Privileges.h), and exits 77,
// which the test's SKIP_RETURN_CODE turns into a skip.
#include "support/Privileges.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: require_namespace COMMAND [ARGUMENT...]\n");
        return 2;
    }
    if (const auto why = testing_support::missingNamespace()) {
        std::printf("skipped: %s\n", why->c_str());
        return 77;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "require_namespace: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
