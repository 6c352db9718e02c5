#include "process/CloseDescriptors.h"

#include "process/Syscall.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvo::process {

namespace {

constexpr unsigned firstInherited = 3;
constexpr unsigned highestDescriptor = ~0U;

// Closes [first, last], an empty range being nothing to do. False where the kernel has no
// close_range.
bool closeRange(unsigned first, unsigned last) {
    return first > last || ::close_range(first, last, 0) == 0;
}

bool closeRangesAround(int keep) {
    if (keep < static_cast<int>(firstInherited))
        return closeRange(firstInherited, highestDescriptor);
    const unsigned kept = static_cast<unsigned>(keep);
    return closeRange(firstInherited, kept - 1) && closeRange(kept + 1, highestDescriptor);
}

// The head of a getdents64 record; the name follows the type byte.
struct DirectoryEntryHead {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
};
constexpr std::size_t nameOffset = offsetof(DirectoryEntryHead, type) + 1;

// The descriptor a /proc/self/fd entry names; -1 for "." and "..".
int descriptorNamed(const char* name) {
    if (*name < '0' || *name > '9')
        return -1;
    int fd = 0;
    for (; *name >= '0' && *name <= '9'; ++name)
        fd = fd * 10 + (*name - '0');
    return fd;
}

void closeBelowSoftLimit(int keep) {
    rlimit limit;
    const unsigned end =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<unsigned>(limit.rlim_cur) : 1024;
    for (unsigned fd = firstInherited; fd < end; ++fd) {
        if (static_cast<int>(fd) != keep)
            closeDescriptor(static_cast<int>(fd));
    }
}

} // namespace

void closeListedDescriptors(int keep) noexcept {
    const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing == -1) {
        closeBelowSoftLimit(keep);
        return;
    }
    // A buffer on the stack: nothing between fork and exec may allocate.
    alignas(DirectoryEntryHead) char buffer[2048];
    for (;;) {
        const long size =
            retryOnEintr([&] { return ::syscall(SYS_getdents64, listing, buffer, sizeof buffer); });
        if (size <= 0)
            break;
        for (long at = 0; at < size;) {
            DirectoryEntryHead head;
            std::memcpy(&head, buffer + at, sizeof head);
            const int fd = descriptorNamed(buffer + at + nameOffset);
            if (fd >= static_cast<int>(firstInherited) && fd != keep && fd != listing)
                closeDescriptor(fd);
            at += head.length;
        }
    }
    closeDescriptor(listing);
}

void closeInheritedDescriptors(int keep) noexcept {
    const int savedErrno = errno;
    if (!closeRangesAround(keep))
        closeListedDescriptors(keep);
    errno = savedErrno;
}

} // namespace tarvo::process
