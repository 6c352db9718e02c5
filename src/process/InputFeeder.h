// Feeds the first process of a pipe from the pipe's DataProvider, one chunk at a time, with
// writes that never block. Without a provider the input is closed at once, so the process
// sees end of input.
//
// A provider that returns true with an empty chunk is asked again after the back-off that
// DataProvider promises (ProcessParameters.h): the loop waits no longer than askAgainIn()
// for its next pass. The feeding ends after the last chunk, when the process closes its
// input (EPIPE, with SIGPIPE ignored by the pipe) or when the pipe sees it end (stop()).
//
// Raises tarvo::SystemError "fcntl", "write" or "close"; the provider's exceptions pass
// through unchanged.
#pragma once

#include "process/DescriptorSet.h"
#include "process/FdOwner.h"
#include "process/ProcessParameters.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace tarvo::process {

class InputFeeder {
public:
    InputFeeder(const InputChannel& channel, FdOwner& input, DescriptorSet& writeMaster);

    int fd() const { return m_fd; }

    // Before each select: asks for the next chunk once the last one is written, and ends
    // the feeding after the last one. True when bytes wait to be written.
    bool prepare();
    // The descriptor was writable: writes while it takes data, asking the provider for more
    // on the way. The process may have ended since.
    void write();
    // The process has ended: nobody reads the rest.
    void stop();
    // How long the loop may wait before prepare() must ask the provider again; none while
    // the provider has not returned an empty chunk with more to come.
    std::optional<std::chrono::milliseconds> askAgainIn() const;

private:
    // Asks for the next chunk once the last one is written; true when bytes wait.
    bool nextBytes();
    // One write of what waits; the number of bytes written, 0 when the pipe is full or the
    // feeding has ended.
    std::size_t writeOnce();
    void noteChunk();

    const DataProvider& m_provider;
    FdOwner& m_input;
    const int m_fd;
    DescriptorSet& m_writeMaster;
    std::vector<char> m_buffer;
    std::size_t m_written = 0;
    bool m_feeding = false;
    bool m_more = false;
    std::chrono::milliseconds m_idleDelay{0}; // 0: the last chunk had data
};

} // namespace tarvo::process
