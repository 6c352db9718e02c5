#include "process/InputFeeder.h"

#include "error/SystemError.h"
#include "process/OutputChannels.h"

#include <cerrno>

namespace tarvo::process {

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

bool InputFeeder::prepare() {
    if (!m_feeding)
        return false;
    if (m_more && m_written == m_buffer.size()) {
        m_buffer.clear();
        m_more = m_provider(m_buffer);
        m_written = 0;
    }
    if (m_written < m_buffer.size()) {
        m_writeMaster.add(m_fd);
        return true;
    }
    // An empty chunk with more to come: the provider is asked again in the next pass.
    m_writeMaster.remove(m_fd);
    if (!m_more)
        stop();
    return false;
}

void InputFeeder::write() {
    if (!m_feeding)
        return;
    try {
        const std::size_t n =
            nonblock_write(m_fd, m_buffer.data() + m_written, m_buffer.size() - m_written);
        m_written += n;
        if (n == 0) {
            m_writeMaster.remove(m_fd);
            m_input.close();
            m_feeding = false;
        }
    } catch (const SystemError& e) {
        // The process closed its input: like its exit, this ends the feeding, and its exit
        // status tells the rest.
        if (e.code() != EPIPE)
            throw;
        stop();
    }
}

void InputFeeder::stop() {
    if (!m_feeding)
        return;
    m_writeMaster.remove(m_fd);
    m_input.closeQuietly();
    m_feeding = false;
}

} // namespace tarvo::process
