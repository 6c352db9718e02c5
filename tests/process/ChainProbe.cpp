// Test helper run as a member of a pipe: tells on its standard error what it was started
// with, as one line "fds=0,1,2 blocked=HEX ignored=HEX" (its open descriptors and its
// blocked and ignored signals as the kernel shows them), then copies its standard input to
// its standard output.
#include "support/OpenDescriptors.h"
#include "support/ProcStatus.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::statusField;

std::string descriptorList() {
    const std::vector<int> fds = testing_support::openDescriptors();
    if (fds.empty())
        return "?";
    std::string text;
    for (int fd : fds)
        text += (text.empty() ? "" : ",") + std::to_string(fd);
    return text;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main() {
    // Read before anything here opens a descriptor of its own.
    const std::string fds = descriptorList();
    const std::string line = "fds=" + fds + " blocked=" + statusField("SigBlk") +
                             " ignored=" + statusField("SigIgn") + "\n";
    if (!writeAll(2, line.data(), line.size()))
        return 3;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0 || !writeAll(1, buffer, static_cast<std::size_t>(n)))
            return 4;
    }
}
