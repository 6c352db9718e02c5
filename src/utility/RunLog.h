// What the mail log gets of a run of vantrel: one record for each run that writes the table
// or tries to, as the Postfix programs leave theirs (maillog/MailLog.h).
//
// enable() starts it, once the run knows that it will write; from then on the database
// layer's diagnostics (db/diag.h) are kept as the cause of a failure that may follow.
// recordUpdate() records, at priority info, the table, the aliases, the address written and
// where it came from. recordFailure() records, at priority err, a "Fatal error" report with
// its cause first: the report's first line, the lines that the failure names as its cause
// (PostfixError::cause(), also those that the report does not show, such as how postmap
// ended), the kept diagnostics, and then the report's other lines. Both note a stop that came
// while Postfix's programs ran (utility/StopPolicy.h). recordStop() records, at priority
// warning, that a stop came before the table was changed.
// None throws.
#pragma once

#include "maillog/MailLog.h"
#include "utility/AdminAliases.h"

#include <string>

namespace tarvo::mail::postfix {

class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    // The database layer holds on to the log that keeps its diagnostics.
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    void enable() noexcept;
    void recordUpdate(const AliasList& aliases, bool fromCommandLine) const noexcept;
    void recordFailure(const std::string& report, const std::string& cause) const noexcept;
    void recordStop() const noexcept;

private:
    static void keepDiagnostic(const char* message, void* log) noexcept;

    MailLog m_log;
    std::string m_diagnostics;
};

} // namespace tarvo::mail::postfix
