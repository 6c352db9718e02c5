// vantrel's entry: points the system mail aliases at the administrator (its command line:
// CommandLine.h).
//
// Closed standard descriptors are opened on "/dev/null" before anything else happens.
// Every failure that escapes the run is reported here (the database layer writes its own
// diagnostics before it raises, db/diag.h): one "Fatal error: "
// line on tarvo::uerr (standard error, copied to standard output) naming the exception's
// class and message, exit status 1; anything not derived from std::exception gives status 2.
// The same report goes to the mail log, cause first, when the run has enabled it
// (RunLog.h). A stop that ended a read (RunStopped) is no failure: it is recorded as a stop.
// Last, a stop that was noted while Postfix's programs ran ends vantrel by its signal
// (StopPolicy.h).
#include "error/Demangle.h"
#include "error/PostfixError.h"
#include "error/Traceback.h"
#include "error/UtilityErrorStream.h"
#include "stop/StopSignals.h"
#include "utility/Run.h"
#include "utility/RunLog.h"
#include "utility/StandardDescriptors.h"
#include "utility/StopPolicy.h"

#include <exception>
#include <iostream>
#include <string>
#include <typeinfo>

namespace {

// The exit status of the run, after the report of its failure, if any.
int runAndReport(int argc, char* argv[], tarvo::mail::postfix::RunLog& log) {
    try {
        // Nothing of the program opens a descriptor during static initialisation, so this
        // is the first opening of any.
        tarvo::mail::postfix::openClosedStandardDescriptors();
        return tarvo::mail::postfix::run(argc, argv, log);
    } catch (const tarvo::mail::postfix::RunStopped&) {
        // A stop ended a read: nothing was written, and main ends vantrel by the signal.
        log.recordStop();
        return 1;
    } catch (const std::exception& e) {
        const std::string report =
            "Fatal error: " + tarvo::demangled(typeid(e).name()) + "(" + e.what() + ")";
        tarvo::uerr << report << std::endl;
        const auto* postfixError = dynamic_cast<const tarvo::mail::postfix::PostfixError*>(&e);
        log.recordFailure(report, postfixError ? postfixError->cause() : "");
        if (const auto* traceback = dynamic_cast<const tarvo::Traceback*>(&e))
            tarvo::uerr << *traceback;
        return 1;
    } catch (...) {
        const std::string report = "UNSPECIFIED ERROR OCCURED";
        tarvo::uerr << report << std::endl;
        log.recordFailure(report, "");
        return 2;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    tarvo::mail::postfix::RunLog log;
    const int status = runAndReport(argc, argv, log);
    tarvo::mail::postfix::stopPolicy::endIfStopped();
    return status;
}
