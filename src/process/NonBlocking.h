// Descriptors that never block, for both sides of a pipe's loop: the children's outputs
// that it reads (OutputChannels.h) and the input that it feeds (InputFeeder.h).
//
// Raises tarvo::SystemError "fcntl" or "write".
#pragma once

#include <cstddef>

namespace tarvo::process {

void setNonBlocking(int fd);

// Writes as much of buf as the non-blocking descriptor takes, offering half as much after
// each EAGAIN. Returns the number of bytes written; raises tarvo::SystemError "write" when
// not even one byte fits or the write fails. count must not be 0.
std::size_t nonblock_write(int fd, const void* buf, std::size_t count);

} // namespace tarvo::process
