// Feeds the first process of a pipe from the pipe's DataProvider, one chunk at a time, with
// writes that never block. Without a provider the input is closed at once, so the process
// sees end of input.
//
// A provider that returns true with an empty chunk is asked again only in the next pass of
// the loop. The feeding ends after the last chunk, when the process closes its input (EPIPE,
// with SIGPIPE ignored by the pipe) or when the pipe sees it end (stop()).
//
// Raises tarvo::SystemError "fcntl", "write" or "close"; the provider's exceptions pass
// through unchanged.
#pragma once

#include "process/DescriptorSet.h"
#include "process/FdOwner.h"
#include "process/ProcessParameters.h"

#include <cstddef>
#include <vector>

namespace tarvo::process {

class InputFeeder {
public:
    InputFeeder(const InputChannel& channel, FdOwner& input, DescriptorSet& writeMaster);

    int fd() const { return m_fd; }

    // Before each select: asks for the next chunk once the last one is written, and ends
    // the feeding after the last one. True when bytes wait to be written.
    bool prepare();
    // The descriptor was writable; the process may have ended since.
    void write();
    // The process has ended: nobody reads the rest.
    void stop();

private:
    const DataProvider& m_provider;
    FdOwner& m_input;
    const int m_fd;
    DescriptorSet& m_writeMaster;
    std::vector<char> m_buffer;
    std::size_t m_written = 0;
    bool m_feeding = false;
    bool m_more = false;
};

} // namespace tarvo::process
