/*
 * Sets a descriptor non-blocking and writes to one, offering shorter lengths after EAGAIN; any
 * other failure raises SystemError.
 */
#include "process/NonBlocking.h"

#include "error/SystemError.h"
#include "syscall/Syscall.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo::process {

void setNonBlocking(int fd) {
    if (retryOnEintr([&] { return ::fcntl(fd, F_SETFL, O_NONBLOCK); }) == -1)
        throw SystemError("fcntl");
}

std::size_t nonblock_write(int fd, const void* buf, std::size_t count) {
    assert(count > 0);
    // Restored after a successful write, so an EAGAIN from an earlier, longer try does not reach
    // the caller.
    const int savedErrno = errno;
    std::size_t length = count;
    for (;;) {
        const ssize_t n = retryOnEintr([&] { return ::write(fd, buf, length); });
        if (n != -1) {
            errno = savedErrno;
            return static_cast<std::size_t>(n);
        }
        // A pipe takes a write below PIPE_BUF whole or not at all: offer less.
        if (errno == EAGAIN && (length /= 2) >= 1)
            continue;
        // Reached on any error but EAGAIN, or after EAGAIN with one byte offered, since halving 1
        // gives 0.
        throw SystemError("write");
    }
}

} // namespace tarvo::process
