// Failures of Postfix table maintenance and of reading Postfix's settings.
// PostfixConfigurationError's message is the report of what went wrong: what postmap or
// postconf said on its standard error, unchanged ("unknown error" when it said nothing), or
// vantrel's own words for what it found before or after they ran (a table directory that is
// not there, a table locked too long, output it could not read, a file that a setting names
// and that cannot be read); a failed write's report adds a line on a creation file left
// behind and one on what the table holds.
//
// cause() is the lines of the message that say why, one a line (the programs' "fatal:" lines),
// which the mail log puts ahead of the rest; empty when the message's first line says it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace tarvo::mail::postfix {

class PostfixError : public std::runtime_error {
public:
    explicit PostfixError(const std::string& message, const std::string& cause = "");
    ~PostfixError() override;

    const std::string& cause() const noexcept { return *m_cause; }

private:
    // Shared, so that copying the exception cannot throw.
    std::shared_ptr<const std::string> m_cause;
};

class PostfixConfigurationError : public PostfixError {
public:
    explicit PostfixConfigurationError(const std::string& message, const std::string& cause = "");
    ~PostfixConfigurationError() override;
};

} // namespace tarvo::mail::postfix
