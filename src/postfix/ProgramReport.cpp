#include "postfix/ProgramReport.h"

#include <cstring>

namespace tarvo::mail::postfix {

namespace {

bool isShownEscaped(unsigned char byte) {
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

void appendEscaped(std::string& text, unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
    text.append(escaped, sizeof escaped);
}

} // namespace

void ProgramReport::add(const char* bytes, std::size_t size) {
    while (size > 0) {
        const auto* feed = static_cast<const char*>(std::memchr(bytes, '\n', size));
        const std::size_t before = feed ? static_cast<std::size_t>(feed - bytes) : size;
        addToLine(bytes, before);
        if (!feed)
            return;
        ++m_line.received;
        endLine();
        bytes += before + 1;
        size -= before + 1;
    }
}

void ProgramReport::addToLine(const char* bytes, std::size_t size) {
    m_line.received += size;
    std::size_t at = 0;
    for (; at < size && m_cut == 0; ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const std::size_t width = isShownEscaped(byte) ? 4 : 1;
        if (m_line.shown.size() + width > lineLimit)
            break;
        if (width == 1)
            m_line.shown += static_cast<char>(byte);
        else
            appendEscaped(m_line.shown, byte);
    }
    m_cut += size - at;
}

// A line whose line feed has come: the same as the one before it adds to its count.
void ProgramReport::endLine() {
    std::string shown = lineText() + '\n';
    if (m_times > 0 && shown == m_repeated.shown) {
        ++m_times;
        m_repeated.received += m_line.received;
    } else {
        keepRepeated();
        m_repeated = {std::move(shown), m_line.received};
        m_times = 1;
    }
    m_line = {};
    m_cut = 0;
}

// The repeated line goes to the head while it has room, and from then on to the tail, which
// drops its first lines to keep within its bound.
void ProgramReport::keepRepeated() {
    if (m_times == 0)
        return;
    const std::string shown = repeatedText();
    if (!m_headFull && m_head.size() + shown.size() <= headLimit) {
        m_head += shown;
        return;
    }
    m_headFull = true;
    m_tail.push_back({shown, m_repeated.received});
    m_tailSize += shown.size();
    while (m_tailSize > tailLimit && m_tail.size() > 1) {
        m_leftOut += m_tail.front().received;
        m_tailSize -= m_tail.front().shown.size();
        m_tail.pop_front();
    }
}

std::string ProgramReport::repeatedText() const {
    if (m_times < 2)
        return m_repeated.shown;
    const std::string& shown = m_repeated.shown;
    return shown.substr(0, shown.size() - 1) + " [" + std::to_string(m_times) + " times]\n";
}

std::string ProgramReport::lineText() const {
    if (m_cut == 0)
        return m_line.shown;
    return m_line.shown + " [" + std::to_string(m_cut) + " more bytes]";
}

// The lines still pending (the repeated one, and a last one without its line feed) are
// placed as they would be if the program ended now.
std::string ProgramReport::text() const {
    std::string pending = m_times > 0 ? repeatedText() : "";
    // A last line without its line feed stays without one.
    if (m_line.received > 0)
        pending += lineText();
    if (!m_headFull && m_head.size() + pending.size() <= headLimit)
        return m_head + pending;
    std::size_t leftOut = m_leftOut;
    std::size_t tailSize = m_tailSize;
    auto first = m_tail.begin();
    for (; first != m_tail.end() && tailSize + pending.size() > tailLimit; ++first) {
        leftOut += first->received;
        tailSize -= first->shown.size();
    }
    std::string text = m_head;
    if (leftOut > 0)
        text += "[... " + std::to_string(leftOut) + " bytes left out ...]\n";
    for (auto line = first; line != m_tail.end(); ++line)
        text += line->shown;
    return text + pending;
}

} // namespace tarvo::mail::postfix
