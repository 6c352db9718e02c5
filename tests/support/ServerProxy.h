// A stand-in in front of the test database server for one connection at a time: what the
// client sends goes on at once, and what the server answers goes back at once until the
// misbehaviour starts, at the first byte or once the client has sent a text (a lookup's
// query). From then on the answer is either dripped, one byte per interval, so that no
// single read waits long but the whole answer takes as long as one likes, or cut off by
// closing the client's connection. Without a misbehaviour it relays faithfully, and counts
// the connections it was asked for.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

class ServerProxy {
public:
    enum class Misbehaviour { none, drip, close };

    // Listens on `socket`; `trigger` empty starts misbehaving at once.
    ServerProxy(std::string socket, Misbehaviour misbehaviour, std::string trigger,
                std::chrono::milliseconds interval = std::chrono::milliseconds(200));
    ~ServerProxy();
    ServerProxy(const ServerProxy&) = delete;
    ServerProxy& operator=(const ServerProxy&) = delete;

    const std::string& socket() const { return m_socket; }
    // The connections accepted so far.
    unsigned connections() const { return m_connections; }

private:
    void serve();
    void relay(int client);

    std::string m_socket;
    Misbehaviour m_misbehaviour;
    std::string m_trigger;
    std::chrono::milliseconds m_interval;
    std::atomic<unsigned> m_connections{0};
    int m_listener;
    int m_stop[2];
    std::thread m_thread;
};

} // namespace testing_support
