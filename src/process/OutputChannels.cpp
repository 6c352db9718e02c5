#include "process/OutputChannels.h"

#include "error/SystemError.h"
#include "process/NonBlocking.h"
#include "syscall/Syscall.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <unistd.h>

namespace tarvo::process {

namespace {

// What a receiver is handed at a time.
constexpr std::size_t chunkSize = 1024;
// A pipe's worth: one read empties a full pipe, so that a large output costs few calls.
constexpr std::size_t readSize = std::size_t{64} * 1024;
// A child that writes without end cannot hold the loop on its channel, away from the exits,
// the deadline and the other channels.
constexpr std::size_t readsPerPass = 4;

} // namespace

void OutputChannelsHandler::registerChannel(FdOwner* out, const DataReceiver* recv,
                                            DescriptorSet* readMaster) {
    assert(nullptr != out && nullptr != recv && nullptr != readMaster);
    setNonBlocking(out->fd());
    readMaster->add(out->fd());
    m_channels.push_back({out, recv->empty() ? nullptr : recv});
}

void OutputChannelsHandler::handleOutput(const DescriptorSet* ready, DescriptorSet* readMaster) {
    assert(nullptr != ready && nullptr != readMaster);
    for (Channel& channel : m_channels) {
        if (channel.out->fd() == -1 || !ready->contains(channel.out->fd()))
            continue;
        for (std::size_t read = 0; read < readsPerPass && readChannel(channel, readMaster);
             ++read) {
        }
    }
}

void OutputChannelsHandler::drain() {
    for (Channel& channel : m_channels) {
        while (channel.out->fd() != -1 && readChannel(channel, nullptr)) {
        }
        channel.out->closeQuietly();
    }
}

bool OutputChannelsHandler::readChannel(Channel& channel, DescriptorSet* readMaster) {
    const int fd = channel.out->fd();
    m_read.resize(readSize);
    const ssize_t n = retryOnEintr([&] { return ::read(fd, m_read.data(), m_read.size()); });
    if (n == -1) {
        if (errno == EAGAIN)
            return false;
        throw SystemError("read");
    }
    if (n == 0) {
        if (readMaster)
            readMaster->remove(fd);
        channel.out->closeQuietly();
        return false;
    }
    const std::size_t length = static_cast<std::size_t>(n);
    for (std::size_t at = 0; channel.recv && at < length; at += chunkSize) {
        m_chunk.assign(m_read.data() + at, m_read.data() + std::min(at + chunkSize, length));
        (*channel.recv)(m_chunk);
    }
    return true;
}

} // namespace tarvo::process
