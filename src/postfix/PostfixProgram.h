// Running one of Postfix's programs (postmap, postconf) as vantrel's child, or getent for the
// host names of Postfix's settings: fed its input in one chunk, its standard error collected
// as a bounded report (ProgramReport.h), its standard output too when asked, up to
// ProgramOutcome::outputLimit bytes (otherwise it writes to vantrel's), within
// config::programTimeout, after which one still running is killed and its outcome says so.
// It gets vantrel's environment, so that a MAIL_CONFIG set by the caller points every one of
// them at one configuration.
//
// ProgramOutcome::ending() says how the program ended: "PROGRAM exited with status N",
// "PROGRAM was killed by SIGKILL", "PROGRAM did not end within N seconds". failureReport()
// is, for postmap, what it said, or "unknown error"; for the others, what they said when they
// exited, and otherwise their ending, followed by a colon, a line feed and what they said, or
// by " and wrote nothing" after an exit that said nothing; after the bound, the ending as
// above, for postmap too. failure() is the one PostfixConfigurationError that a failed
// program becomes: that report, then on lines of their own the lines `more` that vantrel
// adds (each ended by a line feed), and as its cause() the fatalLines() of the report before
// them (the lines that say "fatal:", one a line, why the program gave up after what may be
// pages of warnings), then the ending, unless the report begins with it. onlyWarnings() is true for
// standard error that holds nothing but the program's warnings.
//
// While the stop signals are held so that a stop ends programs (stop/StopSignals.h), a stop noted
// before the program starts keeps it from starting, and one noted while it runs kills it at
// once; either raises RunStopped. More standard output than the bound raises
// PostfixConfigurationError "PROGRAM wrote more than N bytes on its standard output".
// runProgram() passes on the failures of the process pipe (tarvo::SystemError, among
// them "execv" when the program cannot be started).
#pragma once

#include "error/PostfixError.h"

#include <cstddef>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tarvo::mail::postfix {

struct ProgramOutcome {
    // What is kept of a program's standard output: far more than any answer of theirs.
    static constexpr std::size_t outputLimit = std::size_t{1024} * 1024;

    std::string program; // its name, for the report
    int status = -1;     // the raw wait status; -1 when it was killed at the bound
    bool timedOut = false;
    std::string output;
    std::string errors; // its standard error, as a ProgramReport keeps it

    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    std::string ending() const;
    std::string failureReport() const;
    PostfixConfigurationError failure(const std::string& more = "") const;
};

// arguments[0] is the program's path; its name is the last part of it.
ProgramOutcome runProgram(const std::vector<std::string>& arguments, std::vector<char> input,
                          bool collectOutput);

// getent DATABASE KEY... run as above: the lines that it prints, none for a key that it does
// not find (its status 2); its failure() otherwise. No key runs nothing.
std::vector<std::string> getentLines(const std::string& database,
                                     const std::vector<std::string>& keys);

std::string fatalLines(const std::string& report);
bool onlyWarnings(const std::string& errors);

// Postfix programs write "NAME: LEVEL: text" on standard error; the text after the name,
// or nothing when the line has no such name.
std::string withoutProgramName(const std::string& line);

} // namespace tarvo::mail::postfix
