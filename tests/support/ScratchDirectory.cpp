/*
 * mkdtemp fills in the pattern's XXXXXX in place to make a new directory; the destructor removes
 * that directory with its contents, ignoring any error.
 */
#include "support/ScratchDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace testing_support {

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // canonical resolves links in the temporary directory's path, so path() is a real path.
    m_path = std::filesystem::canonical(pattern).string();
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void backdate(const std::string& path) {
    timespec times[2] = {};
    clock_gettime(CLOCK_REALTIME, &times[0]);
    // Both the access and the modification time become the current time less 3600 seconds.
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "utimensat " + path);
}

} // namespace testing_support
