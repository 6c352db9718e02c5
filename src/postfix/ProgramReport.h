// What a program that vantrel runs says on its standard error, kept at a bounded cost
// whatever it writes: a program may write without end, or a damaged table may make postmap
// repeat one warning for pages.
//
// A ProgramReport takes the bytes as they come (add()) and keeps their lines, changed only
// so far as a report needs: a line that comes again right after itself is kept once, with
// " [N times]" after it; a control character other than tab and line feed is shown as
// "\xHH", so that no escape sequence of the program's reaches the terminal; a line longer
// than lineLimit is cut there, with " [N more bytes]" after it. Of those lines, text() has
// the first headLimit bytes and the last tailLimit bytes, and between them a line
// "[... N bytes left out ...]" that counts the program's bytes not shown. Memory stays
// within those bounds, however much comes. Nothing throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace tarvo::mail::postfix {

class ProgramReport {
public:
    static constexpr std::size_t headLimit = std::size_t{64} * 1024;
    static constexpr std::size_t tailLimit = std::size_t{16} * 1024;
    static constexpr std::size_t lineLimit = std::size_t{4} * 1024;

    void add(const char* bytes, std::size_t size);
    // The report so far; empty when the program said nothing.
    std::string text() const;

private:
    // A line as the report shows it, and how many of the program's bytes it stands for.
    struct Line {
        std::string shown;
        std::size_t received = 0;
    };

    void addToLine(const char* bytes, std::size_t size);
    void endLine();
    void keepRepeated();
    std::string repeatedText() const;
    std::string lineText() const;

    Line m_line;             // the line being received, without its line feed
    std::size_t m_cut = 0;   // its bytes beyond lineLimit
    Line m_repeated;         // the last line ended, with its line feed
    std::size_t m_times = 0; // how often it came in a row; 0: none yet
    std::string m_head;
    bool m_headFull = false;
    std::deque<Line> m_tail;
    std::size_t m_tailSize = 0;
    std::size_t m_leftOut = 0;
};

} // namespace tarvo::mail::postfix
