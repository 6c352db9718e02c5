#include "utility/AdminAliases.h"

#include "db/get_param.h"
#include "idn/Idn.h"
#include "utility/AddressCheck.h"

#include <cstring>
#include <stdexcept>
#include <string>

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
    if (stored && param_value_length > std::strlen(stored)) {
        // The lookup keeps at most 4095 bytes and stops at a NUL: what it returns is not
        // the address that is stored.
        if (param_value_length >= paramValueBufferSize)
            throw std::invalid_argument(
                "the administrator's e-mail address in the database is " +
                std::to_string(param_value_length) + " bytes long, more than the " +
                std::to_string(paramValueBufferSize - 1) + " that can be read");
        throw std::invalid_argument(
            "the administrator's e-mail address contains the control character 0x00");
    }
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
