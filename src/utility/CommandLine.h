// vantrel's command line, decided apart from doing: parseCommandLine() turns the arguments
// into the one thing the run is to do and the address it is given, if any. It reads nothing
// but the arguments, prints nothing and throws nothing.
//
//   vantrel [--check] [--] [ADDRESS [WORD...]]
//
// The arguments are read in order up to the address, and the first that decides wins:
// -h/--help is help and -V/--version is version; --check once, first, makes the run a
// check. "--" ends the options: the argument after it is the address whatever it begins
// with. Any other argument before the address that begins with "-", an empty or blank
// address, and "--" with nothing after it are usage errors. Arguments after the address
// are ignored.
//
// printUsage() writes the usage text.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace tarvo::mail::postfix {

enum class Action { help, version, usage, check, update };

struct CommandLine {
    Action action;
    // For check and update: the address given, or none when it is to come from the database.
    std::optional<std::string> address;
};

CommandLine parseCommandLine(int argc, const char* const argv[]);

void printUsage(std::ostream& out);

} // namespace tarvo::mail::postfix
