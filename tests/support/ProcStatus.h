// A field of /proc/self/status ("SigBlk", "SigIgn", ...) as the kernel shows it, for the
// tests and the probes they start; "?" when it cannot be read.
#pragma once

#include <fstream>
#include <string>

namespace testing_support {

inline std::string statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return "?";
}

} // namespace testing_support
