// Small helpers on text that the program and its clients of Postfix share: the lines of a
// report, and names compared and folded in ASCII case whatever the locale, as Postfix
// compares them. None throws but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::text {

// The lines of a text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);
// The text up to its first line feed: the first line of a report.
std::string firstLine(const std::string& text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// A-Z made a-z, nothing else changed.
std::string lowerCase(std::string text);

} // namespace tarvo::text
