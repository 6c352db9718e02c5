// vantrel [user@example.com]: points the system mail aliases at the administrator.
//
// Every failure that escapes the run is reported here and nowhere else: one "Fatal error: "
// line on tarvo::uerr (standard error, copied to standard output) naming the exception's
// class and message, exit status 1; anything not derived from std::exception gives status 2.
#include "error/Traceback.h"
#include "error/UtilityErrorStream.h"
#include "utility/Run.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

int main(int argc, char* argv[]) {
    try {
        tarvo::mail::postfix::run(argc, argv);
        return 0;
    } catch (const std::exception& e) {
        const char* rawName = typeid(e).name();
        std::size_t length = 0;
        int status = -1;
        char* demangled = abi::__cxa_demangle(rawName, nullptr, &length, &status);
        const char* className = status == 0 && demangled ? demangled : rawName;
        tarvo::uerr << "Fatal error: " << className << "(" << e.what() << ")" << std::endl;
        std::free(demangled);
        if (const auto* traceback = dynamic_cast<const tarvo::Traceback*>(&e))
            tarvo::uerr << *traceback;
        return 1;
    } catch (...) {
        tarvo::uerr << "UNSPECIFIED ERROR OCCURED" << std::endl;
        return 2;
    }
}
