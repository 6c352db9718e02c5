#include "utility/CommandLine.h"

#include "Configuration.h"
#include "address/AddressCheck.h"
#include "address/SystemAccounts.h"

#include <iterator>
#include <string_view>

namespace tarvo::mail::postfix {

namespace {

bool looksLikeOption(std::string_view argument) {
    return !argument.empty() && argument.front() == '-';
}

// The options, as the usage and the help list them: a name or two, and what it does, in
// lines that continue under the first.
struct Option {
    const char* shortName; // empty for none
    const char* longName;
    const char* meaning;
};

constexpr Option options[] = {
    {"-h", "--help", "print this text and exit"},
    {"-V", "--version", "print the version and exit"},
    {"", "--check",
     "list the aliases that a run would change, change\nnothing; exit 3 if there are any, 0 if "
     "none"},
    {"", "--", "end the options: the next argument is the address"},
};

bool isOption(std::string_view argument) {
    for (const Option& option : options)
        if ((*option.shortName && argument == option.shortName) || argument == option.longName)
            return true;
    return false;
}

// "Options: " and the options' names in one column, their meanings in the next.
void printOptions(std::ostream& out) {
    const std::string_view title = "Options: ";
    const std::size_t namesWidth = 15;
    const std::string meaningMargin(title.size() + namesWidth, ' ');
    std::string margin(title);
    for (const Option& option : options) {
        std::string names = *option.shortName ? std::string(option.shortName) + ", " : "";
        names.append(option.longName).resize(namesWidth, ' ');
        out << margin << names;
        for (const char* ch = option.meaning; *ch; ++ch) {
            if (*ch == '\n')
                out << '\n' << meaningMargin;
            else
                out << *ch;
        }
        out << '\n';
        margin.assign(title.size(), ' ');
    }
}

// The usage lines that a malformed call has always printed, first in the usage and the help.
constexpr const char usageLines[] = "Usage: vantrel [user@example.com]\n"
                                    "If user@example.com was not defined value from database "
                                    "was used\n";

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
    out << usageLines;
    printOptions(out);
    out << "Try 'vantrel --help' for more information; the manual is vantrel(8)." << std::endl;
}

// "six" is the count of systemAccounts, which the help cannot spell out on its own.
static_assert(std::size(systemAccounts) == 6);

void printHelp(std::ostream& out) {
    out << usageLines << "Points six system mail aliases at it in " << config::aliasTable << ".\n";
    printOptions(out);
    out << "Exit status: 0  done; with --check, nothing to change\n"
           "             1  a usage error, or a failure\n"
           "             2  a failure of an unknown kind\n"
           "             3  with --check, aliases that a run would change\n"
           "See vantrel(8)."
        << std::endl;
}

} // namespace tarvo::mail::postfix
