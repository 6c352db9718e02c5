#include "utility/AdminAliases.h"

#include "db/get_param.h"
#include "idn/Idn.h"
#include "utility/AddressCheck.h"

#include <stdexcept>

namespace tarvo::mail::postfix {

namespace {

// The order in which postmap receives them.
const char* const systemAccounts[] = {"mailer-daemon", "postmaster",   "root",
                                      "anonymous",     "drweb-daemon", "mailman"};

} // namespace

std::string adminAddressFromArgument(const std::string& argument) {
    checkAdminAddress(argument);
    return idn::emailToAscii(argument);
}

std::string adminAddressFromDatabase() {
    // The lookup has reported why when it returns null; the text is copied at once because
    // the next lookup overwrites it.
    const char* stored = get_param_query("SELECT val FROM misc WHERE param='admin_email'", nullptr);
    if (!stored || isBlankAddress(stored))
        throw std::out_of_range("Unable to get admin e-mail address from database");
    return stored;
}

AliasList adminAliases(const std::string& address) {
    checkAdminAddress(address);
    AliasList aliases;
    for (const char* account : systemAccounts)
        aliases.emplace_back(account, address);
    return aliases;
}

} // namespace tarvo::mail::postfix
