// The deadline of a pipe's run (PipeFlags::m_timeout), on the steady clock.
//
// A limit of 0 sets no deadline, and so does one so far away that the steady clock cannot
// say when it would be. left() raises TimeoutError, whose what() names the limit, once the
// deadline has passed.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace tarvo::process {

// A pipe's launch() ran past its m_timeout (PipeFlags::m_timeout).
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    Deadline(Clock::time_point started, std::chrono::milliseconds limit);

    bool isSet() const { return m_at.has_value(); }
    // What is left of it; raises TimeoutError once it has passed. Only when isSet().
    Clock::duration left() const;

private:
    std::chrono::milliseconds m_limit;
    std::optional<Clock::time_point> m_at;
};

timespec toTimespec(Deadline::Clock::duration duration);

} // namespace tarvo::process
