// What Postfix's own settings say, as "postconf -x" tells them ($names expanded): read
// once, when first asked for, with one run of postconf for all of the settings that vantrel
// uses (PostfixProgram.h: the bound and reports of postmap, and vantrel's environment, so
// that a MAIL_CONFIG set by the caller names the configuration).
//
// PostfixSettings::value() throws PostfixConfigurationError with what postconf said when it
// fails or runs past the bound, or gives no value for one that every Postfix has, and passes on the
// failures of the process pipe (tarvo::SystemError, among them "execv" when postconf cannot be
// started); std::logic_error for a setting that is not one of those it reads. The settings that
// Postfix 3.11 added read as empty where the Postfix in place lacks them. listOf() splits a setting
// at commas, spaces, tabs and line ends, as Postfix splits the lists of its settings (an
// address list is split as address/EntryParts.h says). isTableMap() is whether a map of such a
// list is the table, with or without proxy:, which local(8) ignores; namesTable() whether a
// list of maps names it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::mail::postfix {

class PostfixSettings {
public:
    const std::string& value(const std::string& name);

private:
    std::optional<std::map<std::string, std::string>> m_values;
};

std::vector<std::string> listOf(const std::string& value);
bool isTableMap(const std::string& map, const std::string& table);
bool namesTable(const std::string& maps, const std::string& table);

} // namespace tarvo::mail::postfix
