#include "error/UtilityErrorStream.h"

// <iostream> here makes the standard streams live before uerr is built and after it is gone.
#include <iostream>

namespace tarvo {

UtilityErrorStreamBuf::~UtilityErrorStreamBuf() {
    copyPendingToStdout();
}

UtilityErrorStreamBuf::int_type UtilityErrorStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return c;
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

std::streamsize UtilityErrorStreamBuf::xsputn(const char_type* text, std::streamsize count) {
    // std::cerr is unit-buffered: the span reaches standard error within this write.
    std::cerr.write(text, count);
    const std::size_t needed = m_pending.size() + static_cast<std::size_t>(count);
    // Room to spare, so that the std::endl after a long text does not copy it all again.
    if (needed > m_pending.capacity())
        m_pending.reserve(2 * needed);
    m_pending.append(text, static_cast<std::size_t>(count));
    return count;
}

int UtilityErrorStreamBuf::sync() {
    copyPendingToStdout();
    return 0;
}

void UtilityErrorStreamBuf::copyPendingToStdout() {
    std::cerr.flush();
    std::cout << m_pending;
    std::cout.flush();
    m_pending.clear();
}

// The base is built before the buffer member, so it is attached once the member exists.
UtilityErrorStream::UtilityErrorStream()
    : std::ostream(nullptr) {
    rdbuf(&m_buffer);
}

UtilityErrorStream::~UtilityErrorStream() = default;

// Only an allocation failure could throw here, before main has started.
UtilityErrorStream uerr; // NOLINT(cert-err58-cpp)

} // namespace tarvo
