#include "utility/Run.h"

#include "Configuration.h"
#include "utility/AdminAliases.h"
#include "utility/CommandLine.h"
#include "utility/DatabaseHelper.h"
#include "utility/StopPolicy.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::mail::postfix {

namespace {

// A failed write of the requested text is a failed run, so the status tells.
int statusAfterPrinting(std::ostream& out, int status) {
    return out.flush() ? status : 1;
}

// One line per alias that a run would change; 3 when there is any. What the run would refuse
// before postmap runs, the check refuses the same way.
int printChanges(const AliasList& aliases) {
    const std::vector<std::string> changes = stopPolicy::whilePostmapRuns([&] {
        return DatabaseHelper::checkMap(config::aliasTable, aliases.cbegin(), aliases.cend());
    });
    for (const std::string& change : changes)
        std::cout << change << '\n';
    if (!std::cout.flush())
        return 1;
    return changes.empty() ? 0 : 3;
}

} // namespace

int run(int argc, char* argv[], RunLog& log) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    const std::optional<std::string>& argument = commandLine.address;
    switch (commandLine.action) {
    case Action::help:
        printUsage(std::cout);
        return statusAfterPrinting(std::cout, 0);
    case Action::version:
        std::cout << "vantrel " << config::version << std::endl;
        return statusAfterPrinting(std::cout, 0);
    case Action::usage:
        printUsage(std::cerr);
        return 1;
    case Action::check:
        return printChanges(adminAliasesFor(argument));
    case Action::update: {
        log.enable();
        const AliasList aliases = adminAliasesFor(argument);
        // The write, and the reading back after a failed one.
        stopPolicy::whilePostmapRuns([&] {
            DatabaseHelper::updateMap(config::aliasTable, aliases.cbegin(), aliases.cend());
        });
        log.recordUpdate(aliases, argument.has_value());
        return 0;
    }
    }
    return 1; // every action returns above
}

} // namespace tarvo::mail::postfix
