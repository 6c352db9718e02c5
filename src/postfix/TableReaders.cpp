#include "postfix/TableReaders.h"

#include "address/EntryParts.h"
#include "postfix/Postconf.h"
#include "postfix/Postmap.h"
#include "text/FailureReason.h"
#include "text/Text.h"

#include <algorithm>
#include <map>

namespace tarvo::mail::postfix {

namespace {

// Whether each entry of an answer is one of the aliases, alone or at "localhost".
bool leadsBackToTable(const std::string& answer, const std::vector<std::string>& aliases) {
    for (std::string_view entry : entriesOf(answer)) {
        const std::size_t at = entry.find('@');
        if (at != std::string_view::npos) {
            if (!text::equalsIgnoringCase(entry.substr(at + 1), "localhost"))
                return false;
            entry = entry.substr(0, at);
        }
        if (std::none_of(aliases.begin(), aliases.end(), [&](const std::string& alias) {
                return text::equalsIgnoringCase(entry, alias);
            }))
            return false;
    }
    return true;
}

// The maps of a list before the table, all of them when it does not name the table.
std::vector<std::string> mapsBefore(const std::string& maps, const std::string& table) {
    std::vector<std::string> before;
    for (const std::string& map : listOf(maps)) {
        if (isTableMap(map, table))
            break;
        before.push_back(map);
    }
    return before;
}

// "root (bob), postmaster (alice)": the aliases that the map answers for, and how; empty
// when it answers for none, or only with aliases of the table.
std::string answersOf(const std::string& map, const std::vector<std::string>& aliases) {
    std::string answers;
    for (const auto& [alias, answer] : queryMap(map, aliases))
        if (!leadsBackToTable(answer, aliases))
            answers.append(answers.empty() ? "" : ", ")
                .append(alias)
                .append(" (")
                .append(answer)
                .append(")");
    return answers;
}

// A line for each map that answers first for some of the aliases, or cannot be asked: how
// it comes first (`first` says so of a map), then what it does and what to change.
template <typename First>
void warnAboutMapsBefore(std::vector<std::string>& warnings, const std::vector<std::string>& maps,
                         const First& first, const std::string& remedy,
                         const std::vector<std::string>& aliases) {
    for (const std::string& map : maps) {
        std::string answers;
        if (const auto why = text::failureReason([&] { answers = answersOf(map, aliases); }))
            warnings.push_back(first(map) + ", and it could not be asked for them: " + *why);
        else if (!answers.empty())
            warnings.push_back(first(map)
                                   .append(", and it answers for ")
                                   .append(answers)
                                   .append(": ")
                                   .append(remedy));
    }
}

} // namespace

std::vector<std::string> readerWarnings(const std::string& table, PostfixSettings& settings,
                                        const std::vector<std::string>& aliases) {
    const std::string& aliasMaps = settings.value("alias_maps");
    const std::string& virtualMaps = settings.value("virtual_alias_maps");
    std::vector<std::string> warnings;
    const auto before = [&table](const std::string& setting) {
        return [&table, setting](const std::string& map) {
            return setting + " asks " + map + " before " + table;
        };
    };
    if (namesTable(virtualMaps, table)) {
        warnAboutMapsBefore(warnings, mapsBefore(virtualMaps, table), before("virtual_alias_maps"),
                            "in main.cf, put the table first in virtual_alias_maps", aliases);
    } else if (namesTable(aliasMaps, table)) {
        warnAboutMapsBefore(
            warnings, listOf(virtualMaps),
            [&table](const std::string& map) {
                return "virtual_alias_maps names " + map + ", which Postfix asks before " + table +
                       " in alias_maps";
            },
            "in main.cf, name the table first in virtual_alias_maps, or take those aliases out "
            "of that map",
            aliases);
        warnAboutMapsBefore(warnings, mapsBefore(aliasMaps, table), before("alias_maps"),
                            "in main.cf, put the table first in alias_maps", aliases);
    } else {
        warnings.push_back("neither alias_maps nor virtual_alias_maps names " + table +
                           ": Postfix takes none of its aliases until main.cf names it in one "
                           "of them");
    }
    return warnings;
}

} // namespace tarvo::mail::postfix
