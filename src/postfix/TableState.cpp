#include "postfix/TableState.h"

#include "error/PostfixError.h"
#include "postfix/Postmap.h"
#include "text/FailureReason.h"

#include <iterator>
#include <map>
#include <optional>
#include <utility>

namespace tarvo::mail::postfix {

namespace {

// postmap reads "key value" and stores the value without the blanks around it; the address
// check has refused every other blank character.
std::string storedForm(const std::string& address) {
    const std::size_t first = address.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return address.substr(first, address.find_last_not_of(' ') - first + 1);
}

constexpr char none[] = "(none)";

// One alias: what the table holds for it, if anything, and what a write would store.
struct AliasState {
    std::string alias;
    std::optional<std::string> held;
    std::string wanted;

    bool current() const { return held == wanted; }
    std::string heldText() const { return held ? *held : none; }
};

std::vector<AliasState> readAliases(const PostfixTable& table, AliasList::const_iterator first,
                                    AliasList::const_iterator end) {
    std::vector<std::string> names;
    for (auto record = first; record != end; ++record)
        names.push_back(record->first);
    const std::map<std::string, std::string> current = lookupMap(table, names);
    std::vector<AliasState> values;
    for (auto record = first; record != end; ++record) {
        const auto& [alias, address] = *record;
        const auto found = current.find(alias);
        values.push_back({alias,
                          found == current.end() ? std::nullopt : std::optional(found->second),
                          storedForm(address)});
    }
    return values;
}

// "all six aliases": a count that a sentence spells out.
std::string allOf(std::size_t count) {
    static const char* const words[] = {"zero", "one", "two",   "three", "four",
                                        "five", "six", "seven", "eight", "nine"};
    return std::string("all ") +
           (count < std::size(words) ? std::string(words[count]) : std::to_string(count)) +
           " aliases";
}

// "VALUE for a, b; OTHER for c", the values in the order they first appear; the new address
// is named as such.
std::string whichHoldWhich(const std::vector<AliasState>& values) {
    std::vector<std::pair<std::string, std::string>> groups; // value, aliases
    for (const AliasState& value : values) {
        const std::string text = value.current() ? "the new address" : value.heldText();
        auto group = groups.begin();
        while (group != groups.end() && group->first != text)
            ++group;
        if (group == groups.end())
            groups.emplace_back(text, value.alias);
        else
            group->second += ", " + value.alias;
    }
    std::string listing;
    for (const auto& [text, names] : groups)
        listing.append(listing.empty() ? "" : "; ").append(text).append(" for ").append(names);
    return listing;
}

} // namespace

std::vector<std::string> mapChanges(const PostfixTable& table, AliasList::const_iterator first,
                                    AliasList::const_iterator end) {
    std::vector<std::string> changes;
    for (const AliasState& value : readAliases(table, first, end)) {
        if (value.current())
            continue;
        changes.push_back(value.alias + ": " + value.heldText() + " -> " + value.wanted);
    }
    return changes;
}

std::string tableState(const PostfixTable& table, AliasList::const_iterator first,
                       AliasList::const_iterator end) {
    std::vector<AliasState> values;
    // Why, in postmap's fatal line: its warnings (a deprecation, a redirect) are in the report
    // above already.
    const auto readBack = [&] {
        try {
            values = readAliases(table, first, end);
        } catch (const PostfixError& e) {
            if (e.cause().empty())
                throw;
            throw PostfixError(e.cause());
        }
    };
    if (const auto why = text::failureReason(readBack))
        return "What the table holds could not be read: " + *why;
    std::size_t current = 0;
    std::size_t missing = 0;
    for (const AliasState& value : values) {
        current += value.current() ? 1 : 0;
        missing += value.held ? 0 : 1;
    }
    if (current == values.size())
        return "The table holds the new address for " + allOf(values.size()) + ".";
    if (missing == values.size())
        return "The table holds none of the " + allOf(values.size()).substr(4) + ".";
    if (current == 0) {
        bool oneValue = true;
        for (const AliasState& value : values)
            oneValue = oneValue && value.heldText() == values.front().heldText();
        return "The table still holds the old " + std::string(oneValue ? "value" : "values") +
               " for " + allOf(values.size()) + ": " +
               (oneValue ? values.front().heldText() : whichHoldWhich(values)) + ".";
    }
    return "The table holds a mix, which a second run mends: " + whichHoldWhich(values) + ".";
}

} // namespace tarvo::mail::postfix
