#include "postfix/PostfixProgram.h"

#include "Configuration.h"
#include "process/ProcessParameters.h"
#include "postfix/StopSignals.h"
#include "process/ProcessPipe.h"
#include "text/Text.h"

namespace tarvo::mail::postfix {

std::string withoutProgramName(const std::string& line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.find(' ') < colon)
        return "";
    return line.substr(colon + 2);
}

bool onlyWarnings(const std::string& errors) {
    for (const std::string& line : text::splitLines(errors))
        if (withoutProgramName(line).compare(0, 9, "warning: ") != 0)
            return false;
    return true;
}

std::string fatalLines(const std::string& report) {
    std::string fatal;
    for (const std::string& line : text::splitLines(report))
        if (line.find("fatal:") != std::string::npos)
            fatal += line + '\n';
    return fatal;
}

std::string ProgramOutcome::failureReport() const {
    if (timedOut)
        return program + " did not end within " + std::to_string(config::programTimeout.count()) +
               " seconds" + (errors.empty() ? "" : ":\n" + errors);
    return errors.empty() ? "unknown error" : errors;
}

PostfixConfigurationError ProgramOutcome::failure(const std::string& more) const {
    std::string report = failureReport();
    if (!more.empty() && report.back() != '\n')
        report += '\n';
    report += more;
    return PostfixConfigurationError(report, fatalLines(report));
}

ProgramOutcome runPostfixProgram(const std::vector<std::string>& arguments, std::vector<char> input,
                                 bool collectOutput) {
    ProgramOutcome outcome;
    outcome.program = arguments.front().substr(arguments.front().rfind('/') + 1);
    process::Parameters<process::PipeProcessFlags> command(arguments.front());
    command.m_args = arguments;
    process::Pipe pipe;
    pipe.addProcess(command);
    // The one and only chunk.
    pipe.m_stdin = {process::PIPE_FD, [&input](std::vector<char>& buffer) {
                        buffer.swap(input);
                        return false;
                    }};
    if (collectOutput)
        pipe.m_stdout = {process::PIPE_FD, [&outcome](const std::vector<char>& chunk) {
                             outcome.output.append(chunk.begin(), chunk.end());
                         }};
    pipe.m_stderr = {process::PIPE_FD, [&outcome](const std::vector<char>& chunk) {
                         outcome.errors.append(chunk.begin(), chunk.end());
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
    return outcome;
}

} // namespace tarvo::mail::postfix
