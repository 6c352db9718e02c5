// tarvo::FdOwner holds one descriptor and closes it when it goes away; PipeOwner holds the
// two ends of a pipe.
//
// An owner either owns its descriptor or is attached to one that somebody else keeps open.
// A failed close raises tarvo::SystemError "close" ("pipe read-end close" for a pipe whose
// write end failed in its destructor), always after the owner has been emptied so that the
// descriptor is never tried twice; while an exception that was not in flight at the
// owner's construction unwinds, nothing is raised.
#pragma once

#include "syscall/Unwinding.h"

namespace tarvo {

class FdOwner {
public:
    FdOwner() noexcept;
    ~FdOwner() noexcept(false);
    FdOwner(const FdOwner&) = delete;
    FdOwner& operator=(const FdOwner&) = delete;

    int fd() const noexcept { return m_fd; }

    void close();
    void own(int fd);
    void attach(int fd);
    void closeQuietly() noexcept; // keeps errno, reports nothing

private:
    int m_owned = -1; // the descriptor to close, -1 when none is owned
    int m_fd = -1;    // the descriptor this owner stands for
    UnwindingDetector m_unwinding;
};

// Creates a pipe, close-on-exec on both ends (plus extraFlags such as O_NONBLOCK), and hands
// the ends to the two owners. Failure raises tarvo::SystemError with the given operation.
void openPipe(FdOwner& readEnd, FdOwner& writeEnd, const char* operation, int extraFlags = 0);

class PipeOwner {
public:
    enum End { READ_END = 0, WRITE_END = 1 };

    PipeOwner() noexcept;
    ~PipeOwner() noexcept(false);
    PipeOwner(const PipeOwner&) = delete;
    PipeOwner& operator=(const PipeOwner&) = delete;

    void open(const char* operation, int extraFlags = 0) {
        openPipe(m_ends[READ_END], m_ends[WRITE_END], operation, extraFlags);
    }

    int fd(int end) const noexcept { return m_ends[end].fd(); }
    FdOwner& operator[](int end) noexcept { return m_ends[end]; }

private:
    FdOwner m_ends[2];
    UnwindingDetector m_unwinding;
};

} // namespace tarvo
