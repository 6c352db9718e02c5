#include "utility/StopPolicy.h"

#include "error/UtilityErrorStream.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace tarvo::mail::postfix::stopPolicy {

namespace {

bool writing = false;

} // namespace

bool stopped() noexcept {
    return stopSignal() != 0;
}

void writingBegins() noexcept {
    writing = true;
}

std::string stopNote() {
    return std::string("vantrel was stopped by SIG") + sigabbrev_np(stopSignal()) +
           (writing ? " while postmap ran, and ended once postmap had"
                    : " before the table was changed");
}

std::string noted(const std::string& record) {
    if (!stopped())
        return record;
    const std::size_t end = std::min(record.find('\n'), record.size());
    return record.substr(0, end) + "; " + stopNote() + record.substr(end);
}

void endIfStopped() noexcept {
    if (!stopped())
        return;
    // The signal's default action skips the exit handlers that would flush these.
    tarvo::uerr.flush();
    std::cout.flush();
    endByStopSignal();
}

} // namespace tarvo::mail::postfix::stopPolicy
