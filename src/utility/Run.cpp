#include "utility/Run.h"

#include "Configuration.h"
#include "utility/AddressCheck.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"
#include "utility/MapCheck.h"
#include "utility/StopSignals.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace tarvo::mail::postfix {

namespace {

void printUsage(std::ostream& out) {
    out << "Usage: vantrel [user@example.com]\n"
           "If user@example.com was not defined value from database was used\n"
           "Options: -h, --help     print this text and exit\n"
           "         -V, --version  print the version and exit\n"
           "         --check        list the aliases that a run would change, change\n"
           "                        nothing; exit 3 if there are any, 0 if none"
        << std::endl;
}

// A failed write of the requested text is a failed run, so the status tells.
[[noreturn]] void exitAfterPrinting(std::ostream& out, int status) {
    std::exit(out.flush() ? status : 1);
}

// Ends the process when the first argument is an option or no address at all.
void handleOptions(const char* argument) {
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
        printUsage(std::cout);
        exitAfterPrinting(std::cout, 0);
    }
    if (std::strcmp(argument, "-V") == 0 || std::strcmp(argument, "--version") == 0) {
        std::cout << "vantrel " << config::version << std::endl;
        exitAfterPrinting(std::cout, 0);
    }
    if (argument[0] == '-' || isBlankAddress(argument)) {
        printUsage(std::cerr);
        std::exit(1);
    }
}

// One line per alias that a run would change; 3 when there is any. What the run would refuse
// before postmap runs, the check refuses the same way.
int printChanges(const AliasList& aliases) {
    DatabaseHelper::checkUpdate(config::aliasTable, aliases.cbegin(), aliases.cend());
    const std::vector<std::string> changes = mapChanges(config::aliasTable, aliases);
    for (const std::string& change : changes)
        std::cout << change << '\n';
    if (!std::cout.flush())
        return 1;
    return changes.empty() ? 0 : 3;
}

std::string updateRecord(const AliasList& aliases, const char* source) {
    std::string names;
    for (const auto& [alias, address] : aliases)
        names += (names.empty() ? "" : ", ") + alias;
    return std::string(config::aliasTable) + ": " + names + " -> " + aliases.front().second +
           " (from " + source + ")";
}

} // namespace

int run(int argc, char* argv[], MailLog& mailLog) {
    // The address of a check, if any, follows the option.
    const bool check = argc > 1 && argv[1] && std::strcmp(argv[1], "--check") == 0;
    if (check) {
        --argc;
        ++argv;
    }
    // "--" ends the options, as for GNU tools: the argument after it is the address whatever
    // it begins with (a blank one is still a malformed call).
    const bool optionsEnded = argc > 2 && argv[1] && std::strcmp(argv[1], "--") == 0;
    if (optionsEnded) {
        --argc;
        ++argv;
    }
    // Only the first argument counts.
    const char* const argument = argc > 1 ? (argv[1] ? argv[1] : "") : nullptr;
    if (argument && (!optionsEnded || isBlankAddress(argument)))
        handleOptions(argument);
    if (!check)
        mailLog.enable();
    const std::string address =
        argument ? adminAddressFromArgument(argument) : adminAddressFromDatabase();
    const AliasList aliases = adminAliases(address);
    if (check)
        return printChanges(aliases);
    DatabaseHelper::updateMap(config::aliasTable, aliases.cbegin(), aliases.cend());
    mailLog.record(MailLog::info, updateRecord(aliases, argument ? "the command line"
                                                                 : "the configuration database") +
                                      stopNote());
    return 0;
}

} // namespace tarvo::mail::postfix
