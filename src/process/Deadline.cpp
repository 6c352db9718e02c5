/*
 * Builds a pipe's deadline from its start and limit, tells what is left of it, and turns a
 * duration into the timespec that a timed wait takes.
 */
#include "process/Deadline.h"

#include <string>

namespace tarvo::process {

Deadline::Deadline(Clock::time_point started, std::chrono::milliseconds limit)
    : m_limit(limit) {
    // The comparison keeps started + limit from overflowing the clock; otherwise m_at stays empty
    // and no deadline is set.
    if (limit.count() > 0 && limit < std::chrono::duration_cast<std::chrono::milliseconds>(
                                         Clock::time_point::max() - started))
        m_at = started + limit;
}

Deadline::Clock::duration Deadline::left() const {
    const auto left = *m_at - Clock::now();
    if (left <= Clock::duration::zero())
        throw TimeoutError("the pipe did not end within " + std::to_string(m_limit.count()) +
                           " ms");
    return left;
}

timespec toTimespec(Deadline::Clock::duration duration) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    timespec limit = {};
    // 1500 ms gives 1500000000 ns: tv_sec 1, tv_nsec 500000000.
    limit.tv_sec = static_cast<time_t>(nanoseconds.count() / 1000000000);
    limit.tv_nsec = static_cast<long>(nanoseconds.count() % 1000000000);
    return limit;
}

} // namespace tarvo::process
