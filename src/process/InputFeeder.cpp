#include "process/InputFeeder.h"

#include "error/SystemError.h"
#include "process/NonBlocking.h"

#include <algorithm>
#include <cerrno>

namespace tarvo::process {

namespace {

// The back-off that DataProvider promises (ProcessParameters.h).
constexpr std::chrono::milliseconds firstIdleDelay{1};
constexpr std::chrono::milliseconds longestIdleDelay{100};

} // namespace

InputFeeder::InputFeeder(const InputChannel& channel, FdOwner& input, DescriptorSet& writeMaster)
    : m_provider(channel.provider)
    , m_input(input)
    , m_fd(input.fd())
    , m_writeMaster(writeMaster) {
    if (channel.fd != PIPE_FD)
        return;
    if (!m_provider) {
        m_input.close();
        return;
    }
    m_writeMaster.add(m_fd);
    setNonBlocking(m_fd);
    m_feeding = m_more = true;
}

bool InputFeeder::nextBytes() {
    if (m_more && m_written == m_buffer.size()) {
        m_buffer.clear();
        m_more = m_provider(m_buffer);
        m_written = 0;
        noteChunk();
    }
    return m_written < m_buffer.size();
}

bool InputFeeder::prepare() {
    if (!m_feeding)
        return false;
    if (nextBytes()) {
        m_writeMaster.add(m_fd);
        return true;
    }
    // An empty chunk with more to come: the provider is asked again in the next pass, at
    // the latest after askAgainIn().
    m_writeMaster.remove(m_fd);
    if (!m_more)
        stop();
    return false;
}

void InputFeeder::write() {
    // While the pipe takes all that is offered, and the provider has more. The provider is
    // asked outside writeOnce(), so that its own exceptions pass unchanged.
    while (m_feeding) {
        const std::size_t offered = m_buffer.size() - m_written;
        if (writeOnce() < offered || !nextBytes())
            return;
    }
}

std::size_t InputFeeder::writeOnce() {
    try {
        const std::size_t n =
            nonblock_write(m_fd, m_buffer.data() + m_written, m_buffer.size() - m_written);
        m_written += n;
        if (n == 0) {
            m_writeMaster.remove(m_fd);
            m_input.close();
            m_feeding = false;
        }
        return n;
    } catch (const SystemError& e) {
        // Full since the last write: the next pass waits until it takes data again.
        if (e.code() == EAGAIN)
            return 0;
        // The process closed its input: like its exit, this ends the feeding, and its exit
        // status tells the rest.
        if (e.code() != EPIPE)
            throw;
        stop();
        return 0;
    }
}

void InputFeeder::stop() {
    if (!m_feeding)
        return;
    m_writeMaster.remove(m_fd);
    m_input.closeQuietly();
    m_feeding = false;
}

void InputFeeder::noteChunk() {
    if (!m_buffer.empty() || !m_more)
        m_idleDelay = std::chrono::milliseconds{0};
    else if (m_idleDelay.count() == 0)
        m_idleDelay = firstIdleDelay;
    else
        m_idleDelay = std::min(2 * m_idleDelay, longestIdleDelay);
}

std::optional<std::chrono::milliseconds> InputFeeder::askAgainIn() const {
    if (!m_feeding || m_idleDelay.count() == 0)
        return std::nullopt;
    return m_idleDelay;
}

} // namespace tarvo::process
