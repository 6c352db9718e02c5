/*
 * Tests how a Traceback prints through operator<<: a heading, then one tab-bearing line per
 * recorded frame with demangled names, at most eleven frames, and the same text on every print.
 * The helpers print a Traceback into a string and count its line feeds. deepTrace nests calls so
 * the stack is deeper than the frame limit.
 */
#include "error/Traceback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

std::string printed(const tarvo::Traceback& traceback) {
    std::ostringstream out;
    out << traceback;
    return out.str();
}

int countLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Deep enough to fill every frame slot; not inlined so that the frames exist.
__attribute__((noinline)) std::string deepTrace(int depth) {
    if (depth > 0) {
        std::string text = deepTrace(depth - 1);
        // The empty asm with a memory clobber keeps the recursive call from becoming a tail call,
        // so each level keeps its own frame.
        asm volatile("" ::: "memory");
        return text;
    }
    return printed(tarvo::Traceback());
}

TEST(Traceback, PrintsDemangledFramesUnderAHeading) {
    const std::string text = printed(tarvo::Traceback());
    ASSERT_EQ(0u, text.rfind("Traceback:\n", 0)) << text;
    EXPECT_NE(std::string::npos, text.find('\t')) << text;
    // GoogleTest's own frames are exported C++ functions: they show demangled.
    EXPECT_NE(std::string::npos, text.find("(testing::Test::Run()+0x")) << text;
    EXPECT_EQ(std::string::npos, text.find("_ZN")) << text;
}

TEST(Traceback, RecordsAtMostElevenFrames) {
    const std::string text = deepTrace(30);
    // Thirty nested calls give more frames than there are slots, so the output is the heading line
    // plus exactly eleven frame lines.
    EXPECT_EQ(1 + 11, countLines(text)) << text;
}

TEST(Traceback, SkippingEveryFramePrintsBareHeading) {
    // A skip count of 1000 exceeds any stack depth here, leaving no frames. The heading then reads
    // "Traceback addresses:" rather than "Traceback:".
    EXPECT_EQ("Traceback addresses:\n", printed(tarvo::Traceback(1000)));
}

TEST(Traceback, PrintsTheSameTextTwice) {
    const tarvo::Traceback traceback(1);
    const std::string first = printed(traceback);
    EXPECT_EQ(first, printed(traceback));
}

} // namespace
