/*
 * Closing and handing over single descriptors and pipe ends. A closing destructor stays quiet only
 * while an exception unwinds, so nothing is thrown during unwinding.
 */
#include "process/FdOwner.h"

#include "error/SystemError.h"
#include "syscall/Syscall.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo {

FdOwner::FdOwner() noexcept = default;

FdOwner::~FdOwner() noexcept(false) {
    if (m_unwinding.unwinding())
        closeQuietly();
    else
        close();
}

void FdOwner::close() {
    if (m_owned == -1)
        return;
    const int fd = m_owned;
    // Emptied before the close, so a failed close is never tried again by the destructor.
    m_owned = m_fd = -1;
    if (closeDescriptor(fd) != 0)
        throw SystemError("close");
}

void FdOwner::own(int fd) {
    // The old descriptor goes first; if its close throws, the new one is not taken.
    close();
    m_owned = m_fd = fd;
}

void FdOwner::attach(int fd) {
    close();
    // m_owned stays -1, so the attached descriptor is never closed by this owner.
    m_fd = fd;
}

void FdOwner::closeQuietly() noexcept {
    const int savedErrno = errno;
    if (m_owned != -1)
        closeDescriptor(m_owned);
    m_owned = m_fd = -1;
    errno = savedErrno;
}

void openPipe(FdOwner& readEnd, FdOwner& writeEnd, const char* operation, int extraFlags) {
    // Emptied first, so that taking the new ends below cannot fail and leak them.
    readEnd.close();
    writeEnd.close();
    // Both ends come from one pipe2 call, so close-on-exec is set atomically with their creation.
    int fds[2];
    if (retryOnEintr([&] { return ::pipe2(fds, O_CLOEXEC | extraFlags); }) != 0)
        throw SystemError(operation);
    readEnd.own(fds[0]);
    writeEnd.own(fds[1]);
}

PipeOwner::PipeOwner() noexcept = default;

// Only the write end is closed here; on its failure the read end is closed quietly and the failure
// is raised under the read end's operation name with the write end's error number.
PipeOwner::~PipeOwner() noexcept(false) {
    FdOwner& readEnd = m_ends[READ_END];
    FdOwner& writeEnd = m_ends[WRITE_END];
    if (m_unwinding.unwinding()) {
        readEnd.closeQuietly();
        writeEnd.closeQuietly();
        return;
    }
    try {
        writeEnd.close();
    } catch (const SystemError& e) {
        readEnd.closeQuietly();
        throw SystemError("pipe read-end close", e.code());
    }
    // The read end is closed, and a failure raised, by its own destructor.
}

} // namespace tarvo
