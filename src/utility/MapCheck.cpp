/*
 * Finds which alias records a write would change: one lookup fetches the table's current values
 * for every alias, then each record's address, trimmed as postmap stores it, is compared with what
 * the table holds, and each mismatch becomes an "alias: old -> new" line in the records' order.
 */
#include "utility/MapCheck.h"

#include "utility/Postmap.h"

#include <map>
#include <utility>

namespace tarvo::mail::postfix {

namespace {

// postmap reads "key value" and stores the value without the blanks around it; the address
// check has refused every other blank character.
std::string storedForm(const std::string& address) {
    const std::size_t first = address.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    // For "  a@b  ", first is 2 and the last non-space is 4, giving the 3 characters "a@b"; an
    // all-space address returns "" above.
    return address.substr(first, address.find_last_not_of(' ') - first + 1);
}

} // namespace

std::vector<std::string> mapChanges(const std::string& table, const AliasList& aliases) {
    std::vector<std::string> names;
    for (const auto& [alias, address] : aliases)
        names.push_back(alias);
    const std::map<std::string, std::string> current = lookupMap(table, names);

    static const std::string none = "(none)";
    std::vector<std::string> changes;
    for (const auto& [alias, address] : aliases) {
        const std::string wanted = storedForm(address);
        const auto found = current.find(alias);
        // An alias absent from the lookup's map always counts as a change, shown as "(none)".
        if (found != current.end() && found->second == wanted)
            continue;
        std::string change = alias;
        change.append(": ")
            .append(found == current.end() ? none : found->second)
            .append(" -> ")
            .append(wanted);
        changes.push_back(std::move(change));
    }
    return changes;
}

} // namespace tarvo::mail::postfix
