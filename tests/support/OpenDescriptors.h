// The descriptors open in this process, in ascending order, as /proc/self/fd lists them
// (the listing's own descriptor left out); for the tests and the probes they start. Throws
// std::runtime_error when /proc cannot be read.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <stdexcept>
#include <vector>

namespace testing_support {

inline std::vector<int> openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        throw std::runtime_error("cannot list /proc/self/fd");
    std::vector<int> fds;
    const int listing = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const int fd = static_cast<int>(std::strtol(entry->d_name, nullptr, 10));
        if (entry->d_name[0] != '.' && fd != listing)
            fds.push_back(fd);
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

} // namespace testing_support
