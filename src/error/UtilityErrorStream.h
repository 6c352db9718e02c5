// tarvo::uerr, the stream for failure reports. Every output operation hands its text to
// std::cerr before it returns, as one span (so a long report costs a few writes, not one
// per byte); each flush copies the text written since the previous flush to std::cout, so
// a report reaches both standard streams. Text never flushed is copied at normal exit.
// Failures of the standard streams are not reported back; lack of memory for the pending
// text raises std::bad_alloc.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tarvo {

class UtilityErrorStreamBuf : public std::streambuf {
public:
    ~UtilityErrorStreamBuf() override;

protected:
    // No put area: every single character arrives in overflow, every longer text in xsputn.
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int sync() override;

private:
    void copyPendingToStdout();

    std::string m_pending;
};

class UtilityErrorStream : public std::ostream {
public:
    UtilityErrorStream();
    ~UtilityErrorStream() override;

private:
    UtilityErrorStreamBuf m_buffer;
};

extern UtilityErrorStream uerr;

} // namespace tarvo
