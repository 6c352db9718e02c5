// What a test needs of the process that runs it: root, for the test database server and
// for bind mounts, and a private mount namespace, for the sandbox of the real binary
// (Sandbox.h). Where it lacks one, a test skips with the reason instead of failing:
//
//     if (const auto why = testing_support::missingNamespace())
//         GTEST_SKIP() << *why;
//
// A binary whose tests all need a namespace says so with NEEDS_NAMESPACE in vantrel_test
// (tests/CMakeLists.txt), which skips them all at once (RequirementEnvironment.cpp).
#pragma once

#include <optional>
#include <string>

namespace testing_support {

// Nothing when this process runs as root; otherwise the reason to skip.
std::optional<std::string> missingRoot();
// Nothing when this process can make a private mount namespace (which needs root, too)
// and make its mounts private there, as the sandbox does; otherwise the reason to skip.
// Probed once, in a child, which leaves this process as it is.
std::optional<std::string> missingNamespace();

} // namespace testing_support
