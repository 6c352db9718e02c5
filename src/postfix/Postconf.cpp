#include "postfix/Postconf.h"

#include "Configuration.h"
#include "error/PostfixError.h"
#include "postfix/PostfixProgram.h"
#include "text/Text.h"

#include <algorithm>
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
// Those that say which type Postfix opens a hash: table as (PostfixTable.h). Postfix 3.11
// added them, and default_database_type may be gone from a Postfix without Berkeley DB
// one day: a Postfix that lacks one reads as if it were empty.
const char* const newerSettingNames[] = {
    "non_bdb_migration_level",
    "default_database_type",
    "non_bdb_custom_mapping",
};

// postconf without -h prints "name = value" for each setting it knows, and warns on
// standard error about each it does not, which -h would leave unseen among the values.
std::map<std::string, std::string> readSettings() {
    std::vector<std::string> arguments = {config::postconfPath, "-x"};
    arguments.insert(arguments.end(), std::begin(settingNames), std::end(settingNames));
    arguments.insert(arguments.end(), std::begin(newerSettingNames), std::end(newerSettingNames));
    const ProgramOutcome outcome = runProgram(arguments, {}, true);
    if (!outcome.exitedWith(0))
        throw outcome.failure();
    std::map<std::string, std::string> values;
    for (const std::string& line : text::splitLines(outcome.output)) {
        const std::size_t equals = line.find(" =");
        if (equals == std::string::npos || equals == 0)
            throw PostfixConfigurationError("postconf gave a line that is not \"name = value\": " +
                                            line);
        const std::size_t value = line.find_first_not_of(' ', equals + 2);
        values[line.substr(0, equals)] = value == std::string::npos ? "" : line.substr(value);
    }
    for (const char* name : settingNames)
        if (values.count(name) == 0)
            throw PostfixConfigurationError(std::string("postconf gave no value for ") + name +
                                            ":\n" + outcome.output + outcome.errors);
    for (const char* name : newerSettingNames)
        values.emplace(name, "");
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
    const std::vector<std::string_view> items = text::words(value, ", \t\r\n");
    return std::vector<std::string>(items.begin(), items.end());
}

bool isTableMap(const std::string& map, const std::string& table) {
    return map == table || map == "proxy:" + table;
}

bool namesTable(const std::string& maps, const std::string& table) {
    const std::vector<std::string> list = listOf(maps);
    return std::any_of(list.begin(), list.end(),
                       [&table](const std::string& map) { return isTableMap(map, table); });
}

} // namespace tarvo::mail::postfix
