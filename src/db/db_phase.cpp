/*
 * Keeps one deadline for the outermost open db_phase in namespace-scope state, and makes
 * db_wait_io(), the client library's I/O wait, stop polling at whichever comes first: the
 * library's own timeout or that deadline.
 */
#include "db/db_phase.h"

#include "Configuration.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>

namespace tarvo {

// Read only when an outermost phase starts, so a change applies from the next phase on.
unsigned db_phase_timeout_seconds = config::databasePhaseTimeoutSeconds;

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> phaseDeadline;
bool phaseExpired = false;

// Rounded up: a wait that ends a little early would only be repeated.
int millisecondsUntil(Clock::time_point end) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

db_phase::db_phase()
    : m_outermost(!phaseDeadline) {
    if (m_outermost) {
        phaseDeadline = Clock::now() + std::chrono::seconds(db_phase_timeout_seconds);
        phaseExpired = false;
    }
}

db_phase::~db_phase() {
    if (m_outermost)
        phaseDeadline.reset();
}

bool db_phase_expired() {
    return phaseExpired;
}

int db_wait_io(my_socket socket, my_bool is_read, int timeout) {
    std::optional<Clock::time_point> end;
    if (timeout > 0)
        end = Clock::now() + std::chrono::milliseconds(timeout);
    // The tighter bound wins: with a 5000 ms library timeout and 2 s left in the phase, the wait
    // ends at the phase deadline and counts as expiry.
    const bool boundedByPhase = phaseDeadline && (!end || *phaseDeadline < *end);
    if (boundedByPhase)
        end = phaseDeadline;
    pollfd watched{socket, static_cast<short>(is_read ? POLLIN : POLLOUT), 0};
    for (;;) {
        const int ready = poll(&watched, 1, end ? millisecondsUntil(*end) : -1);
        if (ready > 0)
            return ready;
        // EINTR, and a poll that returned before the end, both loop back to poll for the time
        // left.
        if (ready == -1 && errno != EINTR)
            return -1;
        if (end && Clock::now() >= *end) {
            // Only a wait cut by the phase deadline marks expiry; the flag stays set until the
            // next outermost phase starts.
            phaseExpired = phaseExpired || boundedByPhase;
            errno = ETIMEDOUT;
            return 0;
        }
    }
}

} // namespace tarvo
