#include "utility/Run.h"

#include "Configuration.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <cstdlib>
#include <iostream>

namespace tarvo::mail::postfix {

void usage() {
    std::cerr << "Usage: vantrel [user@example.com]" << std::endl;
    std::cerr << "If user@example.com was not defined value from database was used" << std::endl;
    std::exit(1);
}

int run(int argc, char* argv[]) {
    std::string address;
    if (argc > 1) {
        // Only the first argument counts; there are no options.
        if (!argv[1] || !*argv[1])
            usage();
        address = adminAddressFromArgument(argv[1]);
    } else {
        address = adminAddressFromDatabase();
    }
    const AliasList aliases = adminAliases(address);
    DatabaseHelper::updateMap(config::aliasTable, aliases.cbegin(), aliases.cend());
    return 0;
}

} // namespace tarvo::mail::postfix
