// Skips every test of a binary, with the reason, when the process that runs them cannot
// make the private mount namespace they all need. vantrel_test(... NEEDS_NAMESPACE)
// compiles this file into the binary.
#include "support/Privileges.h"

#include <gtest/gtest.h>

namespace {

class RequirementEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const auto why = testing_support::missingNamespace())
            GTEST_SKIP() << *why;
    }
};

// GoogleTest's way of adding an environment before main; a failure there ends the run anyway.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new RequirementEnvironment);

} // namespace
