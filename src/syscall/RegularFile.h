// Opening a file that vantrel only reads, and that must be a regular file: the credentials
// file, and the files that Postfix's settings name.
//
// openRegularFile() opens it read-only and close-on-exec, without blocking, so that a FIFO
// in its place cannot wait for a writer forever, and refuses anything but a regular file.
// It returns the descriptor, which the caller owns, or -1 with errno the cause: 0 for a
// file that is not regular (a FIFO, a device, a directory).
#pragma once

#include "syscall/Syscall.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tarvo {

inline int openRegularFile(const char* path) {
    const int fd = retryOnEintr([path] { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd == -1)
        return -1;
    struct stat status {};
    const bool described = ::fstat(fd, &status) == 0;
    if (!described || !S_ISREG(status.st_mode)) {
        const int error = described ? 0 : errno;
        closeDescriptor(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace tarvo
