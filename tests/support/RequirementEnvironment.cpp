// Skips every test of a binary, with the reason, when the process that runs them lacks what
// they all need. vantrel_test(... REQUIRES root|namespace) compiles this file into the
// binary with VANTREL_TEST_REQUIRES_NAMESPACE set to 0 or 1.
#include "support/Privileges.h"

#include <gtest/gtest.h>

namespace {

class RequirementEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const auto why = VANTREL_TEST_REQUIRES_NAMESPACE ? testing_support::missingNamespace()
                                                         : testing_support::missingRoot();
        if (why)
            GTEST_SKIP() << *why;
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new RequirementEnvironment);

} // namespace
