#include "utility/StopPolicy.h"

#include "error/UtilityErrorStream.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace tarvo::mail::postfix::stopPolicy {

namespace {

// The stretch in which the stop was noted: the latest one begun before it.
enum class Stretch { reading, writing, readingBack };
Stretch stretch = Stretch::reading;

} // namespace

bool stopped() noexcept {
    return stopSignal() != 0;
}

void writingBegins() noexcept {
    stretch = Stretch::writing;
}

void readingBackBegins() noexcept {
    if (!stopped())
        stretch = Stretch::readingBack;
}

std::string stopNote() {
    const char* when = " before the table was changed";
    if (stretch == Stretch::writing)
        when = " while postmap ran, and ended once postmap had";
    else if (stretch == Stretch::readingBack)
        when = " while the table was read back after postmap had failed";
    return std::string("vantrel was stopped by SIG") + sigabbrev_np(stopSignal()) + when;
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
