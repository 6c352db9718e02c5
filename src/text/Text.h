// Small helpers on text that the program and its clients of Postfix share: the lines of a
// report, the words of a list, and names compared and folded in ASCII case whatever the locale, as
// Postfix compares them. None throws but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::text {

// The lines of a text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);
// The stretches of a text between any of the separators, none of them empty: how Postfix
// splits its lists, each kind at its own separators.
std::vector<std::string_view> words(std::string_view text, std::string_view separators);
// The text up to its first line feed: the first line of a report.
std::string firstLine(const std::string& text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// A-Z made a-z, nothing else changed.
std::string lowerCase(std::string text);

} // namespace tarvo::text
