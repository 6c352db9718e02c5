#include "utility/AdminAliases.h"

#include "Configuration.h"
#include "address/SystemAccounts.h"
#include "db/get_param.h"
#include "idn/Idn.h"
#include "postfix/LocalDomains.h"
#include "postfix/Recipients.h"
#include "utility/StopPolicy.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvo::mail::postfix {

AliasValue adminAddressFromArgument(const std::string& argument) {
    const AliasValue value(argument);
    checkArgumentBeforeConversion(value);
    // Each entry's domain on its own: the library would take a comma, a space or a second
    // "@" into one domain and make one name of two addresses.
    return value.converted(
        [](std::string_view entry) { return idn::emailToAscii(std::string(entry)); });
}

AliasValue adminAddressFromDatabase() {
    // The lookup has reported why when it returns null; the text is copied at once because
    // the next lookup overwrites it.
    const char* stored = get_param_query("SELECT val FROM misc WHERE param='admin_email'", nullptr);
    if (!stored)
        throw std::out_of_range("Unable to get admin e-mail address from database");
    // The lookup keeps at most 4095 bytes: a cut value is not the stored address.
    if (param_value_length >= paramValueBufferSize)
        throw std::invalid_argument("the administrator's e-mail address in the database is " +
                                    std::to_string(param_value_length) +
                                    " bytes long, more than the " +
                                    std::to_string(paramValueBufferSize - 1) + " that can be read");
    // Taken at its stored length, a value with a NUL inside keeps it (the lookup's text ends
    // there), and the address check refuses it like any other control character.
    std::string address(stored, param_value_length);
    if (isBlankAddress(address))
        throw std::out_of_range("Unable to get admin e-mail address from database");
    return AliasValue(std::move(address));
}

AliasList adminAliases(const AliasValue& address, const LocalDelivery& delivery) {
    checkAddressAsStored(address, delivery);
    AliasList aliases;
    for (const char* account : systemAccounts)
        aliases.emplace_back(account, address.text());
    return aliases;
}

namespace {

// What Postfix's settings say of the address's entries that name an aliased account; an
// address without one needs no such look.
LocalDelivery localDeliveryFor(const AliasValue& address, PostfixSettings& settings) {
    const std::optional<std::set<std::string>> domains = domainsToAsk(address);
    if (!domains)
        return {};
    return LocalDelivery{settings.value("recipient_delimiter"),
                         localDomains(config::aliasTable, settings, *domains)};
}

} // namespace

AliasList adminAliasesFor(const std::optional<std::string>& argument, PostfixSettings& settings) {
    const AliasValue address =
        argument ? adminAddressFromArgument(*argument) : adminAddressFromDatabase();
    return stopPolicy::whileReading([&] {
        AliasList aliases = adminAliases(address, localDeliveryFor(address, settings));
        checkRecipients(address.entries(), config::aliasTable, settings);
        return aliases;
    });
}

} // namespace tarvo::mail::postfix
