// tarvo::Traceback records the call stack when it is built (at most 11 frames) and prints it
// with demangled names. It is meant as a second base of exception classes: the top-level
// handler prints it after the failure line. Building never throws; printing falls back to
// bare addresses when no symbols can be had.
#pragma once

#include <cstddef>
#include <ostream>

namespace tarvo {

class Traceback {
public:
    static constexpr std::size_t maxFrames = 11;

    // skip: how many innermost frames (the constructors of the exception) to leave out.
    explicit Traceback(std::size_t skip = 0) noexcept;
    Traceback(const Traceback& other) noexcept;
    Traceback& operator=(const Traceback&) = delete;
    virtual ~Traceback();

    friend std::ostream& operator<<(std::ostream& out, const Traceback& traceback);

private:
    std::size_t m_frameCount;
    std::size_t m_skip;
    void* m_frames[maxFrames];
    mutable char** m_symbols; // from backtrace_symbols on first print; freed here
};

} // namespace tarvo
