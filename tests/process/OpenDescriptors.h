// The descriptors open in this process, in ascending order, as /proc/self/fd lists them
// (the listing's own descriptor left out); for the tests and the probes they start. Empty
// when /proc cannot be read.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <vector>

namespace process_testing {

inline std::vector<int> listOpenDescriptors() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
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

} // namespace process_testing
