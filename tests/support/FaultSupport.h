// What the fault tests share besides the suite's support (support/ProcessTestSupport.h
// holds the fork harness that keeps what a fault does to the process in a child).
//
// builtWithSanitizers tells whether the binary under test runs under the sanitizers.
//
// runAsNobody() runs the real binary as the unprivileged user inside a sandbox, for faults
// that root's privileges would hide (file permissions).
#pragma once

#include "support/Command.h"
#include "support/ProcessTestSupport.h"
#include "support/Sandbox.h"

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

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

// A copy of the binary in the sandbox's scratch directory, run with nobody's user and group
// ids and no supplementary groups; the copy makes it runnable whatever the build
// directory's permissions.
testing_support::CommandResult runAsNobody(const testing_support::Sandbox& sandbox,
                                           const std::vector<std::string>& args);

} // namespace testing_support
