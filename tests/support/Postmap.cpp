#include "support/Postmap.h"

#include "Configuration.h"
#include "address/SystemAccounts.h"

#include <gtest/gtest.h>

#include <iterator>
#include <unistd.h>

namespace testing_support {

namespace {

std::optional<std::string> scratchFile(const Sandbox& sandbox, const std::string& name) {
    const std::string path = sandbox.scratch() + "/" + name;
    if (access(path.c_str(), F_OK) != 0)
        return std::nullopt;
    return readFile(path);
}

} // namespace

const std::vector<std::string>& aliasNames() {
    // Built once, keeping the order of systemAccounts, which is also the order the records are
    // written in.
    static const std::vector<std::string> names(std::begin(tarvo::mail::postfix::systemAccounts),
                                                std::end(tarvo::mail::postfix::systemAccounts));
    return names;
}

std::string aliasRecords(const std::string& address) {
    std::string records;
    for (const std::string& alias : aliasNames())
        records.append(alias).append(" ").append(address).append("\n");
    return records;
}

std::map<std::string, std::string> allAliasesTo(const std::string& address) {
    std::map<std::string, std::string> entries;
    for (const std::string& alias : aliasNames())
        entries[alias] = address;
    return entries;
}

std::string recordingPostmap(const Sandbox& sandbox) {
    const std::string& scratch = sandbox.scratch();
    // printf '%s\n' writes $0 and then each argument on a line of its own, and cat copies all of
    // standard input; the scratch path sits inside single quotes in the script.
    return "#!/bin/sh\n"
           "printf '%s\\n' \"$0\" \"$@\" > '" +
           scratch +
           "/arguments'\n"
           "cat > '" +
           scratch + "/input'\n";
}

std::optional<std::vector<std::string>> recordedArguments(const Sandbox& sandbox) {
    const std::optional<std::string> text = scratchFile(sandbox, "arguments");
    if (!text)
        return std::nullopt;
    return lines(*text);
}

std::optional<std::string> recordedInput(const Sandbox& sandbox) {
    return scratchFile(sandbox, "input");
}

std::map<std::string, std::string> tableContents(const Sandbox& sandbox) {
    // postmap -s lists every entry as key, tab, value.
    const CommandResult listing = runCommand({"/usr/sbin/postmap", "-s", sandbox.tableName()});
    EXPECT_TRUE(listing.exitedWith(0)) << listing.err;
    std::map<std::string, std::string> entries;
    for (const std::string& line : lines(listing.out)) {
        const auto tab = line.find('\t');
        EXPECT_NE(std::string::npos, tab) << line;
        // emplace returns false for a key seen before, so a repeated key fails the test.
        EXPECT_TRUE(entries.emplace(line.substr(0, tab), line.substr(tab + 1)).second) << line;
    }
    return entries;
}

std::string standInSettings() {
    // The loop runs over the positional parameters, skips those starting with "-", and prints
    // "name = value"; any name it does not know gets an empty value.
    return "for name; do\n    case $name in\n    -*) continue ;;\n"
           "    alias_maps) value='" +
           std::string(tarvo::config::aliasTable) +
           "' ;;\n"
           "    mydestination | myorigin) value=localhost ;;\n"
           "    inet_interfaces | inet_protocols) value=all ;;\n"
           "    *) value= ;;\n    esac\n    echo \"$name = $value\"\ndone\n";
}

} // namespace testing_support
