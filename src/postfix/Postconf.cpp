#include "postfix/Postconf.h"

#include "Configuration.h"
#include "error/PostfixError.h"
#include "postfix/PostfixProgram.h"
#include "text/Text.h"

#include <iterator>
#include <stdexcept>

namespace tarvo::mail::postfix {

namespace {

// Those that say where an alias comes back into the table (LocalDomains.h), which tables
// Postfix reads aliases from (TableReaders.h), and where it delivers a recipient and whether it
// knows it (Recipients.h).
const char* const settingNames[] = {
    "alias_maps",
    "virtual_alias_maps",
    "mydestination",
    "myorigin",
    "inet_interfaces",
    "proxy_interfaces",
    "inet_protocols",
    "recipient_delimiter",
    "append_dot_mydomain",
    "mydomain",
    "virtual_alias_domains",
    "virtual_mailbox_domains",
    "virtual_mailbox_maps",
    "virtual_alias_recursion_limit",
    "virtual_alias_expansion_limit",
};

std::map<std::string, std::string> readSettings() {
    std::vector<std::string> arguments = {config::postconfPath, "-x", "-h"};
    arguments.insert(arguments.end(), std::begin(settingNames), std::end(settingNames));
    const ProgramOutcome outcome = runPostfixProgram(arguments, {}, true);
    if (!outcome.exitedWith(0))
        throw outcome.failure();
    const std::vector<std::string> lines = text::splitLines(outcome.output);
    if (lines.size() != std::size(settingNames))
        throw PostfixConfigurationError("postconf gave " + std::to_string(lines.size()) +
                                        " lines for " + std::to_string(std::size(settingNames)) +
                                        " settings:\n" + outcome.output);
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < lines.size(); ++i)
        values[settingNames[i]] = lines[i];
    return values;
}

} // namespace

const std::string& PostfixSettings::value(const std::string& name) {
    if (!m_values)
        m_values = readSettings();
    const auto found = m_values->find(name);
    if (found == m_values->end())
        throw std::logic_error("the Postfix setting " + name + " is not read");
    return found->second;
}

std::vector<std::string> listOf(const std::string& value) {
    static const char separators[] = ", \t\r\n";
    std::vector<std::string> items;
    for (std::size_t begin = value.find_first_not_of(separators); begin != std::string::npos;) {
        const std::size_t end = value.find_first_of(separators, begin);
        items.push_back(value.substr(begin, end - begin));
        begin = value.find_first_not_of(separators, end);
    }
    return items;
}

} // namespace tarvo::mail::postfix
