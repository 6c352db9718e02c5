#include "utility/CommandLine.h"

#include "Configuration.h"
#include "address/AddressCheck.h"

#include <string_view>

namespace tarvo::mail::postfix {

namespace {

bool looksLikeOption(std::string_view argument) {
    return !argument.empty() && argument.front() == '-';
}

bool isOption(std::string_view argument) {
    for (const char* option : {"-h", "--help", "-V", "--version", "--check", "--"})
        if (argument == option)
            return true;
    return false;
}

std::string quoted(std::string_view argument) {
    return "'" + std::string(argument) + "'";
}

CommandLine usageError(std::string complaint, std::string hint = "") {
    return {Action::usage, std::nullopt, std::move(complaint), std::move(hint)};
}

CommandLine extraOperand(std::string_view argument) {
    return usageError("extra operand " + quoted(argument),
                      "A list of addresses is one argument: quote it, as in\n"
                      "  vantrel 'a@example.com, b@example.org'");
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const argv[]) {
    bool check = false;
    bool optionsEnded = false;
    std::optional<std::string> address;
    // The first word after the address: refused at the end, unless help or version comes.
    std::optional<std::string_view> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (!optionsEnded) {
            if (argument == "-h" || argument == "--help")
                return {Action::help, std::nullopt, "", ""};
            if (argument == "-V" || argument == "--version")
                return {Action::version, std::nullopt, "", ""};
        }
        if (address) {
            // A word after the address is most often the rest of a list that the shell
            // split: the run would store the first entries alone.
            if (!looksLikeOption(argument)) {
                extra = extra.value_or(argument);
                continue;
            }
            if (extra)
                return extraOperand(*extra);
            // An option after the address was meant for this run: going on without it
            // could write where a check was asked for.
            if (!isOption(argument))
                return usageError("unrecognized option " + quoted(argument));
            return usageError(quoted(argument) + " after the address: options go before it");
        }
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--check") {
            if (check)
                return usageError("'--check' given twice");
            check = true;
        } else if (!optionsEnded && looksLikeOption(argument)) {
            return usageError("unrecognized option " + quoted(argument));
        } else if (argument.empty()) {
            // The first argument empty is the old way of asking for the usage text alone.
            if (i == 1)
                return usageError("");
            return usageError(std::string("empty address after ") +
                              (optionsEnded ? "'--'" : "'--check'"));
        } else {
            address.emplace(argument);
            if (isBlankAddress(*address))
                return usageError("blank address " + quoted(argument) +
                                  ": spaces and commas are no address");
        }
    }
    if (optionsEnded && !address)
        return usageError("'--' with no address after it");
    if (extra)
        return extraOperand(*extra);
    return {check ? Action::check : Action::update, address, "", ""};
}

void printUsage(std::ostream& out) {
    out << "Usage: vantrel [user@example.com]\n"
           "If user@example.com was not defined value from database was used\n"
           "Options: -h, --help     print this text and exit\n"
           "         -V, --version  print the version and exit\n"
           "         --check        list the aliases that a run would change, change\n"
           "                        nothing; exit 3 if there are any, 0 if none\n"
           "         --             end the options: the next argument is the address\n"
           "Try 'vantrel --help' for more information; the manual is vantrel(8)."
        << std::endl;
}

void printHelp(std::ostream& out) {
    out << "Usage: vantrel [user@example.com]\n"
           "If user@example.com was not defined value from database was used\n"
           "Points six system mail aliases at it in "
        << config::aliasTable
        << ".\n"
           "Options: -h, --help     print this text and exit\n"
           "         -V, --version  print the version and exit\n"
           "         --check        list the aliases that a run would change, change\n"
           "                        nothing\n"
           "         --             end the options: the next argument is the address\n"
           "Exit status: 0  done; with --check, nothing to change\n"
           "             1  a usage error, or a failure\n"
           "             2  a failure of an unknown kind\n"
           "             3  with --check, aliases that a run would change\n"
           "See vantrel(8)."
        << std::endl;
}

} // namespace tarvo::mail::postfix
