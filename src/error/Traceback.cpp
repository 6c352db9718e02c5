#include "error/Traceback.h"

#include "error/Demangle.h"

#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <string>

namespace tarvo {

Traceback::Traceback(std::size_t skip) noexcept
    : m_frameCount(0)
    , m_skip(skip)
    , m_symbols(nullptr) {
    const int count = ::backtrace(m_frames, static_cast<int>(maxFrames));
    m_frameCount = count < 0 ? 0 : static_cast<std::size_t>(count);
    if (m_skip > m_frameCount)
        m_skip = m_frameCount;
}

// Exceptions are copied when thrown; the copy fetches its own symbols when printed.
Traceback::Traceback(const Traceback& other) noexcept
    : m_frameCount(other.m_frameCount)
    , m_skip(other.m_skip)
    , m_symbols(nullptr) {
    std::memcpy(m_frames, other.m_frames, sizeof m_frames);
}

Traceback::~Traceback() {
    std::free(m_symbols);
}

namespace {

// "object(mangled+0x1f) [0x...]" becomes "object(demangled+0x1f) [0x...]"; any line that
// does not have that shape, or whose name does not demangle, stays as it is.
std::string demangledLine(const char* line) {
    const char* open = std::strchr(line, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    if (!plus || plus == open + 1)
        return line;
    return std::string(line, open + 1) + demangled(std::string(open + 1, plus).c_str()) + plus;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Traceback& traceback) {
    const std::size_t first = traceback.m_skip;
    const std::size_t end = traceback.m_frameCount;
    if (!traceback.m_symbols && end > 0)
        traceback.m_symbols = ::backtrace_symbols(traceback.m_frames, static_cast<int>(end));

    if (traceback.m_symbols && first < end) {
        out << "Traceback:" << std::endl;
        for (std::size_t i = first; i < end; ++i)
            out << '\t' << demangledLine(traceback.m_symbols[i]) << std::endl;
    } else {
        out << "Traceback addresses:" << std::endl;
        for (std::size_t i = first; i < end; ++i)
            out << '\t' << traceback.m_frames[i] << std::endl;
    }
    return out;
}

} // namespace tarvo
