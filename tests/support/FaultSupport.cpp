/*
 * Runs the built binary as the unprivileged user inside a sandbox: it copies the binary into the
 * sandbox's scratch directory, makes the copy readable and executable by everyone, and starts it
 * through setpriv.
 */
#include "support/FaultSupport.h"

#include "support/Built.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

testing_support::CommandResult runAsNobody(const testing_support::Sandbox& sandbox,
                                           const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    const std::string copy = sandbox.scratch() + "/vantrel";
    // overwrite_existing lets a second call in the same sandbox replace the earlier copy.
    fs::copy_file(built::vantrel, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // setpriv sets both the real and the effective ids, then runs the copy with the test's
    // arguments appended after its path.
    std::vector<std::string> argv = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", copy};
    argv.insert(argv.end(), args.begin(), args.end());
    return sandbox.runInside(argv);
}

} // namespace testing_support
