#include "utility/Run.h"

#include "Configuration.h"
#include "utility/AddressCheck.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace tarvo::mail::postfix {

namespace {

void printUsage(std::ostream& out) {
    out << "Usage: vantrel [user@example.com]\n"
           "If user@example.com was not defined value from database was used\n"
           "Options: -h, --help     print this text and exit\n"
           "         -V, --version  print the version and exit"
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

} // namespace

int run(int argc, char* argv[]) {
    std::string address;
    if (argc > 1) {
        // Only the first argument counts. "--" ends the options, as for GNU tools: the
        // argument after it is the address whatever it begins with (a blank one is still a
        // malformed call).
        const bool optionsEnded = argc > 2 && argv[1] && std::strcmp(argv[1], "--") == 0;
        const char* const given = argv[optionsEnded ? 2 : 1];
        const char* const argument = given ? given : "";
        if (!optionsEnded || isBlankAddress(argument))
            handleOptions(argument);
        address = adminAddressFromArgument(argument);
    } else {
        address = adminAddressFromDatabase();
    }
    const AliasList aliases = adminAliases(address);
    DatabaseHelper::updateMap(config::aliasTable, aliases.cbegin(), aliases.cend());
    return 0;
}

} // namespace tarvo::mail::postfix
