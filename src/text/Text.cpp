/*
 * Implements the shared text helpers with ASCII-only case folding, so results never depend on the
 * locale.
 */
#include "text/Text.h"

#include <algorithm>

namespace tarvo::text {

namespace {

// Only A to Z are folded; non-ASCII bytes pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        // A last line without a line feed gives npos, clamped to the end: "a\nb\n" yields "a" and
        // "b", with no empty last line; empty text yields none.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::vector<std::string_view> words(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> found;
    // Runs of separators are skipped whole: ",a,,b" at "," gives "a" and "b".
    for (std::size_t begin = text.find_first_not_of(separators); begin != std::string_view::npos;) {
        const std::size_t end = std::min(text.find_first_of(separators, begin), text.size());
        found.push_back(text.substr(begin, end - begin));
        begin = text.find_first_not_of(separators, end);
    }
    return found;
}

// Without a line feed, npos makes substr take the whole text.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lower);
    return text;
}

} // namespace tarvo::text
