#include "support/Sandbox.h"

#include "Configuration.h"
#include "support/Built.h"
#include "support/FixedPaths.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string& path, const std::string& contents, unsigned mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    if (chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("chmod " + path);
}

} // namespace

Sandbox::Sandbox()
    : m_root(m_directory.path()) {
    // Bind mounts need their mount points; empty directories are all the host gets.
    fs::create_directories(aliasTablePath().parent_path());
    fs::create_directories(credentialsFile().parent_path());

    m_table = m_root + "/table";
    m_credentials = m_root + "/zem";
    m_scratch = m_root + "/scratch";
    for (const std::string* dir : {&m_table, &m_credentials, &m_scratch})
        fs::create_directory(*dir);
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

void Sandbox::setCredentials(const std::string& contents, unsigned mode) {
    writeFile(m_credentials + "/" + credentialsFile().filename().string(), contents, mode);
}

void Sandbox::setPostmap(const std::string& script) {
    m_postmap = m_root + "/postmap";
    writeFile(m_postmap, script, 0755);
}

StartedCommand Sandbox::startInside(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& extraEnv) const {
    // /dev is an overlay, so that removing /dev/log and putting the test's log socket there
    // touch only the overlay's upper layer, fresh for each run.
    static const char script[] = R"(set -e
mount --bind "$1" "$2"
mount --bind "$3" "$4"
[ -z "$5" ] || mount --bind "$5" "$6"
dev=$(mktemp -d "$7/dev.XXXXXX")
mkdir "$dev/upper" "$dev/work"
mount -t overlay overlay -o lowerdir=/dev,upperdir="$dev/upper",workdir="$dev/work" /dev
rm -f /dev/log
[ -z "$8" ] || { : >/dev/log; mount --bind "$8" /dev/log; }
shift 8
exec "$@"
)";
    std::vector<std::string> command = {"unshare",
                                        "-m",
                                        "--propagation",
                                        "private",
                                        "sh",
                                        "-c",
                                        script,
                                        "sandbox",
                                        m_table,
                                        aliasTablePath().parent_path().string(),
                                        m_credentials,
                                        credentialsFile().parent_path().string(),
                                        m_postmap,
                                        tarvo::config::postmapPath,
                                        m_root,
                                        m_logSocket};
    command.insert(command.end(), argv.begin(), argv.end());
    return startCommand(command, "", extraEnv);
}

CommandResult Sandbox::runInside(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& extraEnv) const {
    return startInside(argv, extraEnv).wait();
}

StartedCommand Sandbox::start(const std::vector<std::string>& args,
                              const std::vector<std::string>& extraEnv) const {
    std::vector<std::string> argv = {built::vantrel};
    argv.insert(argv.end(), args.begin(), args.end());
    return startInside(argv, extraEnv);
}

CommandResult Sandbox::run(const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv) const {
    return start(args, extraEnv).wait();
}

std::string Sandbox::lookup(const std::string& alias) const {
    const CommandResult result = runCommand({tarvo::config::postmapPath, "-q", alias, tableName()});
    std::string value = result.out;
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::string Sandbox::tableName() const {
    return "hash:" + m_table + "/" + aliasTablePath().filename().string();
}

} // namespace testing_support
