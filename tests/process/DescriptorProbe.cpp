// Test helper run as a child: writes the descriptors it was started with to the file named
// by its only argument, one line each, "FD DEVICE INODE ACCESS" (ACCESS is r, w or rw).
// The descriptor of the directory listing itself is left out, and the report file is
// opened only after the listing.
#include "support/OpenDescriptors.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* accessText(int flags) {
    switch (flags & O_ACCMODE) {
    case O_RDONLY:
        return "r";
    case O_WRONLY:
        return "w";
    default:
        return "rw";
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::vector<int> fds = testing_support::openDescriptors();
    if (fds.empty())
        return 3;

    std::string report;
    for (int fd : fds) {
        struct stat info;
        const int flags = fcntl(fd, F_GETFL);
        if (fstat(fd, &info) != 0 || flags == -1)
            return 4;
        char line[128];
        std::snprintf(line, sizeof line, "%d %llu %llu %s\n", fd,
                      static_cast<unsigned long long>(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino), accessText(flags));
        report += line;
    }
    FILE* out = std::fopen(argv[1], "we");
    if (!out)
        return 5;
    const bool written = std::fwrite(report.data(), 1, report.size(), out) == report.size();
    return std::fclose(out) == 0 && written ? 0 : 6;
}
