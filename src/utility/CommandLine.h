// vantrel's command line, decided apart from doing: parseCommandLine() turns the arguments
// into the one thing the run is to do and the address it is given, if any. It reads nothing
// but the arguments and prints nothing.
//
//   vantrel [--check] [--] [ADDRESS]
//
// The arguments are read in order, and the first that decides wins, as with GNU tools:
// -h/--help is help and -V/--version is version, before the address or after it, unless
// "--" came first; --check once, before the address, makes the run a check. "--" ends the
// options: the argument after it is the address whatever it begins with. Any other
// argument before the address that begins with "-", an empty or blank address, and "--"
// with nothing after it are usage errors. After the address, any other argument is a usage
// error, after "--" too: an option given too late never turns into a run that writes, and a
// second word is an extra operand, most often the rest of a list that the shell split at
// its spaces, which the run would drop (help or version later on still wins). A usage error
// comes with a complaint that names the argument and why it is refused, as GNU tools give
// one ("unrecognized option '--x'", "extra operand 'b@example.org'"), and for an extra
// operand a hint, but for an empty first argument, the old way of asking for the usage text
// alone.
//
// printUsage() writes the usage text that a usage error shows: the two usage lines, the
// options, and where to read more; printHelp() the help: the same two lines, then what
// vantrel does, the same options, its exit statuses, and where the manual is. Both fit in
// 80 columns.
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
    // For a usage error: what is wrong, without the program's name, and a line on how to
    // mend it; empty for none.
    std::string complaint;
    std::string hint;
};

CommandLine parseCommandLine(int argc, const char* const argv[]);

void printUsage(std::ostream& out);
void printHelp(std::ostream& out);

} // namespace tarvo::mail::postfix
