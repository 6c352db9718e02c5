// tarvo::uerr, the stream for failure reports. Every character goes to std::cerr at once;
// each flush copies the text written since the previous flush to std::cout, so a report
// reaches both standard streams. Text never flushed is copied at normal exit.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tarvo {

class UtilityErrorStreamBuf : public std::streambuf {
public:
    ~UtilityErrorStreamBuf() override;

protected:
    // No put area: every character arrives here, one at a time.
    int_type overflow(int_type c) override;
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
