// Running one of Postfix's programs (postmap, postconf) as vantrel's child, or getent for the
// host names of Postfix's settings: fed its input in one chunk, its standard error collected
// (its standard output too, when asked; otherwise it writes to vantrel's), within
// config::programTimeout, after which one still running is killed and its outcome says so.
// It gets vantrel's environment, so that a MAIL_CONFIG set by the caller points every one of
// them at one configuration.
//
// ProgramOutcome::failureReport() is what the program said, or "unknown error"; after the
// bound, "PROGRAM did not end within N seconds", followed by a colon, a line feed and what
// it said, if it said anything. failure() is the one PostfixConfigurationError that a failed
// program becomes: that report, then on lines of their own the lines `more` that vantrel
// adds (each ended by a line feed), and as its cause() the report's fatalLines(): the lines
// that say "fatal:", one a line, why the program gave up after what may be pages of
// warnings. onlyWarnings() is true for standard error that holds nothing but the program's
// warnings.
//
// While the stop signals are held so that a stop ends programs (StopSignals.h), a stop noted
// before the program starts keeps it from starting, and one noted while it runs kills it at
// once; either raises RunStopped. runPostfixProgram() passes on the failures of the process
// pipe (tarvo::SystemError, among them "execv" when the program cannot be started).
#pragma once

#include "error/PostfixError.h"

#include <string>
#include <sys/wait.h>
#include <vector>

namespace tarvo::mail::postfix {

struct ProgramOutcome {
    std::string program; // its name, for the report
    int status = -1;     // the raw wait status; -1 when it was killed at the bound
    bool timedOut = false;
    std::string output;
    std::string errors;

    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    std::string failureReport() const;
    PostfixConfigurationError failure(const std::string& more = "") const;
};

// arguments[0] is the program's path; its name is the last part of it.
ProgramOutcome runPostfixProgram(const std::vector<std::string>& arguments, std::vector<char> input,
                                 bool collectOutput);

std::string fatalLines(const std::string& report);
bool onlyWarnings(const std::string& errors);

// Postfix programs write "NAME: LEVEL: text" on standard error; the text after the name,
// or nothing when the line has no such name.
std::string withoutProgramName(const std::string& line);

} // namespace tarvo::mail::postfix
