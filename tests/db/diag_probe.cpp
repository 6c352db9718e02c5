// diag_probe emit|report STATUS ERRNO MESSAGE [PROGRAM_PATH]
//
// Writes MESSAGE as one diagnostic with errno set to ERRNO: "emit" through diag_emit,
// "report" through diag_report with the format "%s". A non-zero STATUS ends the probe
// inside the call. Exits 0, or 3 when the call changed errno, or 2 on a bad call.
#include "db/diag.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc < 5 || argc > 6)
        return 2;
    const bool report = std::strcmp(argv[1], "report") == 0;
    if (!report && std::strcmp(argv[1], "emit") != 0)
        return 2;
    const int status = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    const int error = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    if (argc == 6)
        tarvo::diag_program_path = argv[5];
    errno = error;
    if (report)
        tarvo::diag_report(status, "%s", argv[4]);
    else
        tarvo::diag_emit(argv[4], status);
    return errno == error ? 0 : 3;
}
