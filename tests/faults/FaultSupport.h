// What the fault tests share.
//
// runForked() runs a piece of a test in a forked child, so that what the fault does to the
// process (a lowered descriptor limit, a flood of children, a hang) stays there. The child
// has a deadline: alarm() kills it with SIGALRM instead of letting ctest hang.
//
// builtWithSanitizers tells whether the binary under test runs under the sanitizers.
//
// runAsNobody() runs the real binary as the unprivileged user inside a sandbox, for faults
// that root's privileges would hide (file permissions).
#pragma once

#include "support/Command.h"
#include "support/Sandbox.h"

#include <functional>
#include <string>
#include <vector>

namespace fault_testing {

// Whether this build runs under the sanitizers (VANTREL_SANITIZE sets both ASan and UBSan).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool builtWithSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool builtWithSanitizers = true;
#else
inline constexpr bool builtWithSanitizers = false;
#endif
#else
inline constexpr bool builtWithSanitizers = false;
#endif

struct ChildOutcome {
    int status = -1;    // raw wait status of the child
    std::string report; // what the body returned

    bool finished() const; // exited normally, and so in time
};

// body runs in the child with the descriptors 0, 1 and 2 open and, far above them, the one
// that carries its report; the child leaves with _exit(0) after sending the text that body
// returned. body must not use GoogleTest's assertions: the parent checks the report.
ChildOutcome runForked(const std::function<std::string()>& body, unsigned deadlineSeconds);

// A copy of the binary in the sandbox's scratch directory, run with nobody's user and group
// ids and no supplementary groups; the copy makes it runnable whatever the build
// directory's permissions.
testing_support::CommandResult runAsNobody(const testing_support::Sandbox& sandbox,
                                           const std::vector<std::string>& args);

} // namespace fault_testing
