// Tells a destructor whether it runs because an exception is unwinding past its object.
// Owners of descriptors and signal settings raise their clean-up failures only when it
// does not: a second exception would end the program.
#pragma once

#include <exception>

namespace tarvo {

class UnwindingDetector {
public:
    bool unwinding() const noexcept { return std::uncaught_exceptions() > m_inFlightAtBirth; }

private:
    int m_inFlightAtBirth = std::uncaught_exceptions();
};

} // namespace tarvo
