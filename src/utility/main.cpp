// vantrel [--check] [user@example.com]: points the system mail aliases at the administrator.
//
// Closed standard descriptors are opened on "/dev/null" before anything else happens.
// Every failure that escapes the run is reported here and nowhere else: one "Fatal error: "
// line on tarvo::uerr (standard error, copied to standard output) naming the exception's
// class and message, exit status 1; anything not derived from std::exception gives status 2.
// The same report goes to the mail log, cause first, when the run has enabled it.
//
// A stop signal held while postmap ran (StopSignals.h) is noted in that record, beside the
// cause, and then ends vantrel, so that its caller sees it was stopped.
#include "error/Traceback.h"
#include "error/UtilityErrorStream.h"
#include "utility/MailLog.h"
#include "utility/Run.h"
#include "utility/StandardDescriptors.h"
#include "postfix/StopSignals.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <iostream>
#include <string>
#include <typeinfo>

namespace {

// A stop's note goes on the report's first line, which the record always keeps.
std::string withStopNote(const std::string& report) {
    const std::size_t end = std::min(report.find('\n'), report.size());
    return report.substr(0, end) + tarvo::mail::postfix::stopNote() + report.substr(end);
}

// The exit status of the run, after the report of its failure, if any.
int runAndReport(int argc, char* argv[], tarvo::mail::postfix::MailLog& mailLog) {
    try {
        // Nothing of the program opens a descriptor during static initialisation, so this
        // is the first opening of any.
        tarvo::mail::postfix::openClosedStandardDescriptors();
        return tarvo::mail::postfix::run(argc, argv, mailLog);
    } catch (const std::exception& e) {
        const char* rawName = typeid(e).name();
        std::size_t length = 0;
        int status = -1;
        char* demangled = abi::__cxa_demangle(rawName, nullptr, &length, &status);
        const char* className = status == 0 && demangled ? demangled : rawName;
        const std::string report = std::string("Fatal error: ") + className + "(" + e.what() + ")";
        std::free(demangled);
        tarvo::uerr << report << std::endl;
        mailLog.recordFailure(withStopNote(report));
        if (const auto* traceback = dynamic_cast<const tarvo::Traceback*>(&e))
            tarvo::uerr << *traceback;
        return 1;
    } catch (...) {
        const std::string report = "UNSPECIFIED ERROR OCCURED";
        tarvo::uerr << report << std::endl;
        mailLog.recordFailure(withStopNote(report));
        return 2;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    tarvo::mail::postfix::MailLog mailLog;
    const int status = runAndReport(argc, argv, mailLog);
    if (tarvo::mail::postfix::stopSignal() != 0) {
        // The signal's default action skips the exit handlers that would flush these.
        tarvo::uerr.flush();
        std::cout.flush();
        tarvo::mail::postfix::endByStopSignal();
    }
    return status;
}
