/*
 * Runs one child program through a process::Pipe and turns how it ended into a ProgramOutcome,
 * then into errors for callers. runProgram() feeds the child its whole input at once, caps what it
 * keeps of standard output and gathers standard error through a ProgramReport. Callers test the
 * outcome with exitedWith() and call failure() when it is not what they expect. failure() builds
 * on failureReport(), which builds on ending(), and takes its cause from fatalLines().
 */
#include "postfix/PostfixProgram.h"

#include "Configuration.h"
#include "postfix/ProgramReport.h"
#include "process/ProcessParameters.h"
#include "process/ProcessPipe.h"
#include "stop/StopSignals.h"
#include "text/Text.h"

#include <cstring>

namespace tarvo::mail::postfix {

// A name counts only if the first ": " comes before any space: "postmap: warning: x" gives
// "warning: x", while "fatal error: x" has a space first and gives "".
std::string withoutProgramName(const std::string& line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.find(' ') < colon)
        return "";
    return line.substr(colon + 2);
}

// Any line without a program name fails the test, as does any line whose level is not a warning.
bool onlyWarnings(const std::string& errors) {
    for (const std::string& line : text::splitLines(errors))
        if (withoutProgramName(line).compare(0, 9, "warning: ") != 0)
            return false;
    return true;
}

// "fatal:" may stand anywhere in a line, not only right after the name; each kept line gets its
// line feed back.
std::string fatalLines(const std::string& report) {
    std::string fatal;
    for (const std::string& line : text::splitLines(report))
        if (line.find("fatal:") != std::string::npos)
            fatal += line + '\n';
    return fatal;
}

std::string ProgramOutcome::ending() const {
    // Checked first, because status is not a real wait status after a timeout.
    if (timedOut)
        return program + " did not end within " + std::to_string(config::programTimeout.count()) +
               " seconds";
    if (WIFSIGNALED(status)) {
        // sigabbrev_np gives the name without "SIG" and null for an unknown number, so 9 gives
        // "SIGKILL" and an unknown number gives "signal N".
        const char* name = sigabbrev_np(WTERMSIG(status));
        return program + " was killed by " +
               (name ? std::string("SIG") + name : "signal " + std::to_string(WTERMSIG(status)));
    }
    return program + " exited with status " + std::to_string(WEXITSTATUS(status));
}

std::string ProgramOutcome::failureReport() const {
    // This case comes before the postmap one, so a postmap past the bound still reports its
    // ending.
    if (timedOut)
        return ending() + (errors.empty() ? "" : ":\n" + errors);
    // postmap's report is what it said, as it has always been; its ending goes to the cause.
    if (program == "postmap")
        return errors.empty() ? "unknown error" : errors;
    if (errors.empty())
        return ending() + (WIFEXITED(status) ? " and wrote nothing" : "");
    // A program that exits says why itself, by name ("postconf: fatal: ...").
    if (WIFEXITED(status))
        return errors;
    return ending() + ":\n" + errors;
}

PostfixConfigurationError ProgramOutcome::failure(const std::string& more) const {
    // failureReport() never returns an empty string, so report.back() below is defined.
    std::string report = failureReport();
    // Why the program gave up, from its own lines: a line that vantrel adds may quote another
    // run's (what the table holds, read back).
    std::string cause = fatalLines(report);
    if (!more.empty() && report.back() != '\n')
        report += '\n';
    report += more;
    // For example, postconf that exits 1 after "postconf: fatal: x" gives a cause of that line
    // plus "postconf exited with status 1".
    if (report.compare(0, ending().size(), ending()) != 0)
        cause += ending() + '\n';
    return PostfixConfigurationError(report, cause);
}

ProgramOutcome runProgram(const std::vector<std::string>& arguments, std::vector<char> input,
                          bool collectOutput) {
    ProgramOutcome outcome;
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole argument becomes the
    // name.
    outcome.program = arguments.front().substr(arguments.front().rfind('/') + 1);
    process::Parameters<process::PipeProcessFlags> command(arguments.front());
    command.m_args = arguments;
    process::Pipe pipe;
    pipe.addProcess(command);
    // The one and only chunk.
    pipe.m_stdin = {process::PIPE_FD, [&input](std::vector<char>& buffer) {
                        // The callback returns false after this one swap, which ends the input.
                        buffer.swap(input);
                        return false;
                    }};
    // What comes past the bound is read and dropped, so that the program can end.
    bool outputCut = false;
    if (collectOutput)
        pipe.m_stdout = {process::PIPE_FD, [&outcome, &outputCut](const std::vector<char>& chunk) {
                             // Once set, the flag stays set: 1,000,000 kept plus a 100,000-byte
                             // chunk exceeds 1,048,576, so that chunk and every later one is
                             // dropped.
                             outputCut = outputCut || outcome.output.size() + chunk.size() >
                                                          ProgramOutcome::outputLimit;
                             if (!outputCut)
                                 outcome.output.append(chunk.begin(), chunk.end());
                         }};
    ProgramReport errors;
    pipe.m_stderr = {process::PIPE_FD, [&errors](const std::vector<char>& chunk) {
                         errors.add(chunk.data(), chunk.size());
                     }};
    pipe.m_timeout = config::programTimeout;
    pipe.m_stopDescriptor = stopDescriptor();
    try {
        outcome.status = pipe.launch();
    } catch (const process::TimeoutError&) {
        outcome.timedOut = true;
    } catch (const process::StoppedError&) {
        throw RunStopped();
    }
    outcome.errors = errors.text();
    // This check comes after the status, so too much output wins even over a timeout or a clean
    // exit.
    if (outputCut)
        throw PostfixConfigurationError(outcome.program + " wrote more than " +
                                        std::to_string(ProgramOutcome::outputLimit) +
                                        " bytes on its standard output");
    return outcome;
}

std::vector<std::string> getentLines(const std::string& database,
                                     const std::vector<std::string>& keys) {
    if (keys.empty())
        return {};
    // "--" keeps a key that begins with "-" from being read as an option.
    std::vector<std::string> arguments = {config::getentPath, database, "--"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    const ProgramOutcome outcome = runProgram(arguments, {}, true);
    // 2: a key that it does not find, which gives no line.
    if (!outcome.exitedWith(0) && !outcome.exitedWith(2))
        throw outcome.failure();
    return text::splitLines(outcome.output);
}

} // namespace tarvo::mail::postfix
