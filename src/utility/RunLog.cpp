#include "utility/RunLog.h"

#include "Configuration.h"
#include "db/diag.h"
#include "text/Text.h"
#include "utility/StopPolicy.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tarvo::mail::postfix {

namespace {

// Adds a piece of a record, one space after what is there.
void appendPiece(std::string& text, std::string_view piece) {
    if (piece.empty())
        return;
    if (!text.empty())
        text += ' ';
    text += piece;
}

// Whether a line of the report is one of the cause's; the report's last line also holds the
// ")" that closes it.
bool isCauseLine(std::string_view line, const std::vector<std::string>& cause) {
    if (!line.empty() && line.back() == ')' &&
        std::find(cause.begin(), cause.end(), line.substr(0, line.size() - 1)) != cause.end())
        return true;
    return std::find(cause.begin(), cause.end(), line) != cause.end();
}

} // namespace

RunLog::~RunLog() {
    if (m_log.enabled())
        diag_set_observer(nullptr, nullptr);
}

void RunLog::enable() noexcept {
    m_log.enable();
    diag_set_observer(&RunLog::keepDiagnostic, this);
}

void RunLog::keepDiagnostic(const char* message, void* log) noexcept {
    std::string_view text = message;
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    try {
        appendPiece(static_cast<RunLog*>(log)->m_diagnostics, text);
    } catch (...) {
        // Without memory the cause is left out of the record; the report still goes.
    }
}

void RunLog::recordUpdate(const AliasList& aliases, bool fromCommandLine) const noexcept {
    if (!m_log.enabled())
        return;
    try {
        std::string names;
        for (const auto& [alias, address] : aliases)
            names += (names.empty() ? "" : ", ") + alias;
        m_log.record(MailLog::info,
                     stopPolicy::noted(
                         std::string(config::aliasTable) + ": " + names + " -> " +
                         aliases.front().second + " (from " +
                         (fromCommandLine ? "the command line" : "the configuration database") +
                         ")"));
    } catch (...) {
        // Without memory there is no record; the run has succeeded all the same.
    }
}

void RunLog::recordStop() const noexcept {
    if (!m_log.enabled())
        return;
    try {
        m_log.record(MailLog::warning,
                     std::string(config::aliasTable) + ": " + stopPolicy::stopNote());
    } catch (...) {
        // Without memory there is no record; the signal still ends the run.
    }
}

void RunLog::recordFailure(const std::string& report, const std::string& cause) const noexcept {
    if (!m_log.enabled())
        return;
    try {
        const std::vector<std::string> lines = text::splitLines(report);
        const std::vector<std::string> causeLines = text::splitLines(cause);
        std::string first = stopPolicy::noted(lines.empty() ? std::string() : lines.front());
        std::string rest;
        for (std::size_t i = 1; i < lines.size(); ++i)
            appendPiece(isCauseLine(lines[i], causeLines) ? first : rest, lines[i]);
        // A cause that the report does not show, such as how postmap ended.
        for (const std::string& line : causeLines)
            if (std::none_of(lines.begin(), lines.end(), [&line](const std::string& shown) {
                    return shown.find(line) != std::string::npos;
                }))
                appendPiece(first, line);
        appendPiece(first, m_diagnostics);
        m_log.recordFailure(first, rest);
    } catch (...) {
        // Without memory, the report as it stands, cut at the end.
        m_log.recordFailure(report, "");
    }
}

} // namespace tarvo::mail::postfix
