// What is kept of a program's standard error: its lines, escaped and folded, bounded at its
// beginning and its end, whatever the program writes and however the pipe splits it.
#include "postfix/ProgramReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarvo::mail::postfix::ProgramReport;

// Feeds each chunk to one report in the given order, as successive reads from a pipe would arrive,
// so a line may begin in one chunk and end in another.
std::string reportOf(const std::vector<std::string>& chunks) {
    ProgramReport report;
    for (const std::string& chunk : chunks)
        report.add(chunk.data(), chunk.size());
    return report.text();
}

TEST(ProgramReport, LinesAreKeptEscapedAndFolded) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::string text;
    };
    const std::string longLine(5000, 'y');
    // In "a line past the limit" 4096 of the 5000 bytes are shown and 5000 - 4096 = 904 are
    // counted; "a repeat left without its line feed" folds the two whole lines and keeps the
    // unterminated third apart.
    const Case cases[] = {
        {"nothing", {}, ""},
        {"lines as they came",
         {"a: warning: x\n", "a: fatal: y\n"},
         "a: warning: x\na: fatal: y\n"},
        {"a last line without its line feed", {"a\nb"}, "a\nb"},
        {"controls but tab and line feed",
         {std::string("\x1b[1m\tb\r\x7f\0\n", 10)},
         "\\x1b[1m\tb\\x0d\\x7f\\x00\n"},
        {"a line again and again, split anywhere", {"r\nr", "\nr\n", "r\nx\n"}, "r [4 times]\nx\n"},
        {"the same line apart", {"a\nb\na\n"}, "a\nb\na\n"},
        {"a repeat left without its line feed", {"a\na\na"}, "a [2 times]\na"},
        {"a line past the limit",
         {longLine.substr(0, 3000), longLine.substr(3000) + "\n"},
         std::string(4096, 'y') + " [904 more bytes]\n"},
        {"escapes count at their width",
         {std::string(1030, '\x01') + "\n"},
         [] {
             // Each 0x01 byte shows as four characters, so 1024 of them fill 4096 characters and
             // the other 1030 - 1024 = 6 bytes are counted.
             std::string shown;
             for (int i = 0; i < 1024; ++i)
                 shown += "\\x01";
             return shown + " [6 more bytes]\n";
         }()},
        {"a long line again",
         {longLine + "\n" + longLine + "\n"},
         std::string(4096, 'y') + " [904 more bytes] [2 times]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, reportOf(c.chunks));
    }
}

// Lines of their own past the bound: the first ones and the last ones are kept whole, and
// the line between them counts exactly the bytes that are not shown.
TEST(ProgramReport, ALongReportKeepsItsBeginningAndEnd) {
    // 400000 numbered lines run far past both bounds, and total sums every byte given, so the
    // count of bytes left out can be checked exactly.
    ProgramReport report;
    std::size_t total = 0;
    const int count = 400000;
    for (int i = 1; i <= count; ++i) {
        const std::string line = "postmap: warning: line " + std::to_string(i) + "\n";
        report.add(line.data(), line.size());
        total += line.size();
    }
    const std::string text = report.text();
    EXPECT_EQ(0u, text.rfind("postmap: warning: line 1\npostmap: warning: line 2\n", 0));
    const std::string last = "postmap: warning: line " + std::to_string(count) + "\n";
    EXPECT_EQ(last, text.substr(text.size() - last.size()));
    const std::size_t marker = text.find("[... ");
    ASSERT_NE(std::string::npos, marker);
    // The marker starts a line of its own, right after the last whole line of the head.
    EXPECT_EQ('\n', text[marker - 1]);
    const std::size_t markerEnd = text.find(" bytes left out ...]\n", marker);
    ASSERT_NE(std::string::npos, markerEnd);
    // The offset of 5 skips the "[... " that opens the marker.
    const std::size_t leftOut = std::stoul(text.substr(marker + 5, markerEnd - marker - 5));
    // 21 is the length of " bytes left out ...]\n", so markerSize spans the marker from its "["
    // through its line feed.
    const std::size_t markerSize = markerEnd + 21 - marker;
    // The bytes shown outside the marker plus the bytes left out must equal every byte added: none
    // lost, none counted twice.
    EXPECT_EQ(total, text.size() - markerSize + leftOut);
    EXPECT_LE(marker, ProgramReport::headLimit);
    EXPECT_LE(text.size() - marker - markerSize, ProgramReport::tailLimit);
    // The head stops less than one line's limit short of headLimit, so it is filled with whole
    // lines almost up to its bound.
    EXPECT_GT(marker, ProgramReport::headLimit - ProgramReport::lineLimit);
}

} // namespace
