// Feeds any byte stream to the report that vantrel keeps of a program's standard error,
// split into pieces wherever the input says, and checks properties of what comes out:
// - splitting the stream never changes the report;
// - no control character but tab and line feed is left in it;
// - it stays within its bounds: the head, the tail, a line pending on each side of the
//   "left out" line, and that line itself;
// - a stream without control characters, without a line repeated in a row and within the
//   bounds is kept byte for byte;
// - nothing crashes.
// Anything else is a finding.
//
// Input: byte 0 holds the number of extra splits (0 to 15); the next that many bytes are
// the sizes of the pieces; everything after them is the stream, whose rest forms the last
// piece.
#include "postfix/ProgramReport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tarvo::mail::postfix::ProgramReport;

void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

std::string reportOf(const std::string& stream, const std::vector<std::size_t>& pieces) {
    ProgramReport report;
    std::size_t at = 0;
    for (const std::size_t size : pieces) {
        const std::size_t taken = std::min(size, stream.size() - at);
        report.add(stream.data() + at, taken);
        at += taken;
    }
    report.add(stream.data() + at, stream.size() - at);
    return report.text();
}

bool plainAndUnrepeated(const std::string& stream) {
    std::string previous;
    std::string line;
    bool first = true;
    for (const char c : stream) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f)
            return false;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!first && line == previous)
            return false;
        first = false;
        previous = line;
        line.clear();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t splits = std::min<std::size_t>(data[0] % 16, size - 1);
    std::vector<std::size_t> pieces(data + 1, data + 1 + splits);
    const std::string stream(reinterpret_cast<const char*>(data) + 1 + splits, size - 1 - splits);

    const std::string whole = reportOf(stream, {});
    if (reportOf(stream, pieces) != whole)
        finding("splitting changed the report");
    for (const char c : whole) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f)
            finding("a control character was left in the report");
    }
    const std::size_t bound =
        ProgramReport::headLimit + ProgramReport::tailLimit + 2 * ProgramReport::lineLimit + 256;
    if (whole.size() > bound)
        finding("the report is past its bounds");
    if (plainAndUnrepeated(stream) && stream.size() <= ProgramReport::headLimit) {
        bool shortLines = true;
        std::size_t line = 0;
        for (const char c : stream) {
            line = c == '\n' ? 0 : line + 1;
            shortLines = shortLines && line <= ProgramReport::lineLimit;
        }
        if (shortLines && whole != stream)
            finding("a plain stream was not kept as it came");
    }
    return 0;
}
