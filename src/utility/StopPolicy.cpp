#include "utility/StopPolicy.h"

#include "error/UtilityErrorStream.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace tarvo::mail::postfix::stopPolicy {

std::string noted(const std::string& record) {
    const int signo = stopSignal();
    if (signo == 0)
        return record;
    const std::size_t end = std::min(record.find('\n'), record.size());
    return record.substr(0, end) + "; vantrel was stopped by SIG" + sigabbrev_np(signo) +
           " while postmap ran, and ended once postmap had" + record.substr(end);
}

void endIfStopped() noexcept {
    if (stopSignal() == 0)
        return;
    // The signal's default action skips the exit handlers that would flush these.
    tarvo::uerr.flush();
    std::cout.flush();
    endByStopSignal();
}

} // namespace tarvo::mail::postfix::stopPolicy
