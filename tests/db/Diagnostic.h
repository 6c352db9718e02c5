// Diagnostics of the database layer in the tests: how one appears on each standard stream
// (the message, a line "System error N: text" right below it when errno was N at the
// report, and one final line feed), and what a call writes on the two streams.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

std::string expectedDiagnostic(const std::string& message, int error = 0);

struct CapturedStreams {
    std::string out;
    std::string err;
};

// What the call writes on standard output and standard error (through googletest's own
// capture, which redirects the descriptors).
template <typename Call>
CapturedStreams captureStreams(Call&& call) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    call();
    CapturedStreams streams;
    streams.err = ::testing::internal::GetCapturedStderr();
    streams.out = ::testing::internal::GetCapturedStdout();
    return streams;
}

} // namespace testing_support
