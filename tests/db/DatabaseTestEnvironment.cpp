/*
 * Sets up, once before any test, a mount namespace of the program's own with an empty owner-only
 * tmpfs over the credentials directory, and exports the test server's socket path. The four
 * credential helpers share only that mount: each checks with statfs that the directory is a tmpfs
 * and clears the path before putting its own kind of entry there. The helpers therefore need SetUp
 * to have run first; otherwise they throw std::logic_error.
 */
#include "DatabaseTestEnvironment.h"

#include "support/DatabaseServer.h"
#include "support/FixedPaths.h"
#include "support/Privileges.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Turns a non-zero return into std::system_error carrying errno and the call's name.
void checkCall(int result, const std::string& what) {
    if (result != 0)
        throw std::system_error(errno, std::generic_category(), what);
}

bool credentialsDirectoryIsPrivate() {
    struct statfs info {};
    return statfs(credentialsFile().parent_path().c_str(), &info) == 0 &&
           info.f_type == TMPFS_MAGIC;
}

class DatabaseTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const auto why = missingNamespace())
            GTEST_SKIP() << *why;
        const std::string directory = credentialsFile().parent_path();
        // A mount point must exist on the machine; an empty directory is all it gets.
        fs::create_directories(directory);
        // From here on, mounts made by this process stay out of the namespace it started in.
        checkCall(unshare(CLONE_NEWNS), "unshare mount namespace");
        // Without this, the tmpfs below would show through to the machine's namespace.
        checkCall(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make / private");
        checkCall(mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700"),
                  "mount tmpfs on " + directory);
        checkCall(setenv("MYSQL_UNIX_PORT", databaseSocket().c_str(), 1), "setenv");
    }
};

// GoogleTest's way of adding an environment before main; a failure there ends the run anyway.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DatabaseTestEnvironment);

void requirePrivateDirectory() {
    if (!credentialsDirectoryIsPrivate())
        throw std::logic_error("the credentials directory is the machine's own");
}

} // namespace

void writeCredentials(const std::string& contents) {
    requirePrivateDirectory();
    // Clearing first matters: a FIFO left by makeCredentialsFifo would block the open below, and a
    // directory would make it fail.
    removeCredentials();
    std::ofstream file(credentialsFile(), std::ios::binary | std::ios::trunc);
    file << contents;
    // Also fails when the open above failed, since the stream is already in a failed state.
    if (!file.flush())
        throw std::runtime_error("cannot write " + credentialsFile().string());
}

void makeCredentialsDirectory() {
    requirePrivateDirectory();
    removeCredentials();
    fs::create_directory(credentialsFile());
}

void makeCredentialsFifo() {
    requirePrivateDirectory();
    removeCredentials();
    checkCall(mkfifo(credentialsFile().c_str(), 0600), "mkfifo " + credentialsFile().string());
}

void removeCredentials() {
    requirePrivateDirectory();
    // Removing a path that is not there does nothing, so this may be called at any time.
    fs::remove_all(credentialsFile());
}

} // namespace testing_support
