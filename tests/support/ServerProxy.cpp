/*
 * A listener thread accepts one connection at a time on the proxy's socket and relays it to the
 * database server through poll loops; closing the stop pipe's write end wakes either loop and ends
 * it. relay() buffers bytes in both directions and watches all the client sent for the trigger.
 * Once misbehaving, it either drips the server's answer a byte per interval or drops the
 * connection at the next deadline. m_connections is atomic because the test reads it while the
 * thread counts.
 */
#include "support/ServerProxy.h"

#include "support/DatabaseServer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

namespace {

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct was value-initialized and at most size minus one bytes are copied, so the path
    // stays NUL-terminated even when a longer one is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Throws std::runtime_error when either the socket or the connection fails.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (fd == -1 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to " + path);
    return fd;
}

// What the peer sent, appended to `into`; false at its end or on an error.
bool readInto(int fd, std::string& into) {
    char buffer[4096];
    // One read of at most 4096 bytes; a count of 0 (peer closed) and -1 both end the caller's
    // relay.
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
}

// Writes as much of `pending` as the peer takes now; false when it is gone.
bool writeFrom(int fd, std::string& pending, std::size_t most) {
    // MSG_NOSIGNAL makes a vanished peer give -1 instead of raising SIGPIPE in the test process.
    // `most` caps the bytes, which is how a drip sends one, and an unsent tail stays at the front
    // of `pending`.
    const ssize_t count = send(fd, pending.data(), std::min(most, pending.size()), MSG_NOSIGNAL);
    if (count < 0)
        return false;
    pending.erase(0, static_cast<std::size_t>(count));
    return true;
}

} // namespace

ServerProxy::ServerProxy(std::string socket, Misbehaviour misbehaviour, std::string trigger,
                         std::chrono::milliseconds interval)
    : m_socket(std::move(socket))
    , m_misbehaviour(misbehaviour)
    , m_trigger(std::move(trigger))
    , m_interval(interval)
    , m_listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_un address = addressOf(m_socket);
    // Backlog 8: further clients wait queued while one is being relayed.
    if (m_listener == -1 ||
        bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 8) != 0 || pipe2(m_stop, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on " + m_socket);
    // The thread starts only after everything it polls exists.
    m_thread = std::thread([this] { serve(); });
}

ServerProxy::~ServerProxy() {
    // Closing the write end makes the read end report end of file in whichever poll the thread is
    // in; that read end is closed only after the join.
    close(m_stop[1]);
    m_thread.join();
    close(m_stop[0]);
    close(m_listener);
    unlink(m_socket.c_str());
}

void ServerProxy::serve() {
    for (;;) {
        // No timeout: only a stop or a new client wakes this loop, and EINTR just goes round
        // again. Stop is checked first, so a client pending at shutdown is not served.
        pollfd watched[] = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        if (poll(watched, 2, -1) == -1 && errno != EINTR)
            return;
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents != 0) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client != -1) {
                // Counted before relaying, so connections() includes the one in progress.
                ++m_connections;
                relay(client);
                close(client);
            }
        }
    }
}

void ServerProxy::relay(int client) {
    using Clock = std::chrono::steady_clock;
    const int server = connectTo(databaseSocket());
    std::string fromClient; // all the client sent, to find the trigger in
    std::string toServer;
    std::string toClient;
    // Empty while still relaying faithfully; an empty trigger sets it at once.
    std::optional<Clock::time_point> misbehavingSince;
    const bool misbehaving = m_misbehaviour != Misbehaviour::none;
    if (misbehaving && m_trigger.empty())
        misbehavingSince = Clock::now();
    // The next drip, or the close: an interval after the start, so that the client is
    // already waiting for the answer when the connection ends.
    Clock::time_point next = Clock::now() + m_interval;
    for (;;) {
        const bool dripping = misbehavingSince && m_misbehaviour == Misbehaviour::drip;
        const bool closing = misbehavingSince && m_misbehaviour == Misbehaviour::close;
        // Breaking closes the server connection, and serve() then closes the client's, so the
        // client sees the connection end mid-answer.
        if (closing && Clock::now() >= next)
            break;
        // Without a deadline poll waits indefinitely; otherwise it waits the milliseconds left
        // until next, clamped at 0: with a 200 ms interval and 150 ms gone, 50.
        int timeout = -1;
        if (closing || (dripping && !toClient.empty()))
            timeout = static_cast<int>(std::max<long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now())
                       .count()));
        pollfd watched[] = {
            {m_stop[0], POLLIN, 0},
            {client, POLLIN, 0},
            {server, static_cast<short>(toServer.empty() ? POLLIN : POLLIN | POLLOUT), 0}};
        if (poll(watched, 3, timeout) == -1 && errno != EINTR)
            break;
        if (watched[0].revents != 0)
            break;
        if (watched[1].revents != 0) {
            const std::size_t before = toServer.size();
            if (!readInto(client, toServer))
                break;
            // Only the newly read part is added, and the trigger is searched in all of it, so a
            // trigger split across reads is still found.
            fromClient.append(toServer, before, std::string::npos);
            if (misbehaving && !misbehavingSince &&
                fromClient.find(m_trigger) != std::string::npos) {
                misbehavingSince = Clock::now();
                next = *misbehavingSince + m_interval;
                if (m_misbehaviour == Misbehaviour::close)
                    toServer.clear(); // the query never reaches the server
            }
        }
        if ((watched[2].revents & POLLOUT) && !writeFrom(server, toServer, toServer.size()))
            break;
        // POLLHUP is included so the server's close is read as end of file and ends the relay.
        if ((watched[2].revents & (POLLIN | POLLHUP)) && !readInto(server, toClient))
            break;
        if (!dripping) {
            // In close mode the answer is held and never sent.
            if (!closing && !toClient.empty() && !writeFrom(client, toClient, toClient.size()))
                break;
        } else if (!toClient.empty() && Clock::now() >= next) {
            // One byte per interval: with a 200 ms interval, a 5-byte answer leaves at 200, 400,
            // 600, 800 and 1000 ms after the trigger.
            if (!writeFrom(client, toClient, 1))
                break;
            next = Clock::now() + m_interval;
        }
    }
    close(server);
}

} // namespace testing_support
