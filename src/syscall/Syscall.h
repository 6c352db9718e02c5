// The two rules every system call of this program follows, in the process library and in
// every other folder that makes calls of its own. A call that can wait may
// fail with EINTR: pselect and ppoll whatever the handler's flags, the others when a handler
// of the caller's own was installed without SA_RESTART; such a call is simply repeated. The
// calls that Linux never interrupts (sigprocmask, sigaction, pipe2) are made the same way,
// so that no call site depends on a list of those that cannot. close is the exception,
// because on Linux the descriptor is gone even when close reports EINTR, and a second close
// could hit a descriptor opened since.
#pragma once

#include <cerrno>
#include <unistd.h>

namespace tarvo {

template <typename Call>
auto retryOnEintr(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// close(2), with EINTR counted as closed. Returns 0 or -1 with errno set.
inline int closeDescriptor(int fd) {
    if (::close(fd) == 0 || errno == EINTR)
        return 0;
    return -1;
}

} // namespace tarvo
