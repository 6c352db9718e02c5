// What a call writes on standard output and standard error, through googletest's own
// capture, which redirects the descriptors: so output written with write(2) is caught too.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

struct CapturedStreams {
    std::string out;
    std::string err;
};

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
