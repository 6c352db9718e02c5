#include "utility/StandardDescriptors.h"

#include "error/SystemError.h"
#include "syscall/Syscall.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo::mail::postfix {

void openClosedStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        if (errno != EBADF)
            throw SystemError("fcntl");
        // open() takes the lowest free number; the ones below fd are open by now, so the
        // descriptor lands on fd. It stays open across exec: it is a standard stream.
        const int opened = retryOnEintr(
            [fd] { return open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY); });
        if (opened == -1)
            throw SystemError("open /dev/null");
        assert(opened == fd);
    }
}

} // namespace tarvo::mail::postfix
