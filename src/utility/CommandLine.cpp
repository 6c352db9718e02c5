#include "utility/CommandLine.h"

#include "address/AddressCheck.h"

#include <string_view>

namespace tarvo::mail::postfix {

namespace {

bool looksLikeOption(std::string_view argument) {
    return !argument.empty() && argument.front() == '-';
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const argv[]) {
    bool check = false;
    bool optionsEnded = false;
    std::optional<std::string> address;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (!optionsEnded) {
            if (argument == "-h" || argument == "--help")
                return {Action::help, std::nullopt};
            if (argument == "-V" || argument == "--version")
                return {Action::version, std::nullopt};
        }
        if (address) {
            // An option after the address was meant for this run: going on without it
            // could write where a check was asked for. Plain words stay ignored.
            if (looksLikeOption(argument))
                return {Action::usage, std::nullopt};
            continue;
        }
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--check" && !check) {
            check = true;
        } else if (!optionsEnded && looksLikeOption(argument)) {
            return {Action::usage, std::nullopt};
        } else {
            address.emplace(argument);
            if (isBlankAddress(*address))
                return {Action::usage, std::nullopt};
        }
    }
    if (optionsEnded && !address)
        return {Action::usage, std::nullopt};
    return {check ? Action::check : Action::update, address};
}

void printUsage(std::ostream& out) {
    out << "Usage: vantrel [user@example.com]\n"
           "If user@example.com was not defined value from database was used\n"
           "Options: -h, --help     print this text and exit\n"
           "         -V, --version  print the version and exit\n"
           "         --check        list the aliases that a run would change, change\n"
           "                        nothing; exit 3 if there are any, 0 if none"
        << std::endl;
}

} // namespace tarvo::mail::postfix
