// vantrel's command line, decided apart from doing: parseCommandLine() turns the arguments
// into the one thing the run is to do and the address it is given, if any. It reads nothing
// but the arguments and prints nothing.
//
//   vantrel [--check] [--] [ADDRESS [WORD...]]
//
// The arguments are read in order, and the first that decides wins, as with GNU tools:
// -h/--help is help and -V/--version is version, before the address or after it, unless
// "--" came first; --check once, before the address, makes the run a check. "--" ends the
// options: the argument after it is the address whatever it begins with. Any other
// argument before the address that begins with "-", an empty or blank address, and "--"
// with nothing after it are usage errors. After the address, plain words are ignored and
// any other argument that begins with "-" is a usage error, after "--" too: an option
// given too late never turns into a run that writes.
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
