// demangled(): the name that a mangled type or function name stands for, as the C++
// runtime's demangler gives it (abi::__cxa_demangle), or the name as given when it does not
// demangle. Throws std::bad_alloc.
#pragma once

#include <string>

namespace tarvo {

std::string demangled(const char* name);

} // namespace tarvo
