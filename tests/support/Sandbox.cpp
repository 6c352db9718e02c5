/*
 * Builds one test's sandbox: a scratch root holding table, credentials and scratch directories,
 * files of the test's own recorded as (file, target) overlays, and the command line that hands all
 * of them to the enterSandbox helper. Each setter writes a file under the root and, except
 * setCredentials, records where it is to be bound. startInside turns the whole state into
 * arguments, and run() and runInside() wait on what start() and startInside() begin. The
 * constructor already records main.cf, so every run sees Postfix settings of the test's own.
 */
#include "support/Sandbox.h"

#include "Configuration.h"
#include "support/Built.h"
#include "support/FixedPaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The mode is set after writing, so it does not depend on the umask a new file gets; a failed
// chmod raises std::runtime_error naming the path.
void writeFile(const std::string& path, const std::string& contents, unsigned mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    if (chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("chmod " + path);
}

} // namespace

// m_root can copy m_directory's path only because m_directory is declared before it, and members
// are initialized in declaration order.
Sandbox::Sandbox()
    : m_root(m_directory.path()) {
    // Bind mounts need their mount points; empty directories are all the host gets.
    fs::create_directories(aliasTablePath().parent_path());
    fs::create_directories(credentialsFile().parent_path());

    // startInside pairs m_table and m_credentials with the real directories they are bound over;
    // m_scratch is bound nowhere.
    m_table = m_root + "/table";
    m_credentials = m_root + "/zem";
    m_scratch = m_root + "/scratch";
    for (const std::string* dir : {&m_table, &m_credentials, &m_scratch})
        fs::create_directory(*dir);
    // Mode 0711: others can reach entries of the root by path but cannot list it.
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    setPostfixSettings(defaultPostfixSettings());
}

// alias_maps names tarvo::config::aliasTable, so local aliases come from that table alone.
std::string Sandbox::defaultPostfixSettings() {
    return "compatibility_level = 3.6\n"
           "myhostname = vantrel.test\n"
           "mydestination = localhost, $myhostname\n"
           "alias_maps = " +
           std::string(tarvo::config::aliasTable) + "\n";
}

// The file keeps the real credentials file's name inside m_credentials; a second call rewrites it.
void Sandbox::setCredentials(const std::string& contents, unsigned mode) {
    writeFile(m_credentials + "/" + credentialsFile().filename().string(), contents, mode);
}

// Written executable under the root; a repeated call rewrites the same file, and overlay() keeps a
// single pair for it.
void Sandbox::setPostmap(const std::string& script) {
    writeFile(m_root + "/postmap", script, 0755);
    overlay(m_root + "/postmap", tarvo::config::postmapPath);
}

void Sandbox::setPostconf(const std::string& script) {
    writeFile(m_root + "/postconf", script, 0755);
    overlay(m_root + "/postconf", tarvo::config::postconfPath);
}

void Sandbox::setGetent(const std::string& script) {
    writeFile(m_root + "/getent", script, 0755);
    overlay(m_root + "/getent", tarvo::config::getentPath);
}

void Sandbox::setPostfixSettings(const std::string& mainCf) {
    writeFile(m_root + "/main.cf", mainCf, 0644);
    // Backdated before any run, so Postfix's wait for a freshly written settings file does not
    // slow each run.
    backdate(m_root + "/main.cf");
    overlay(m_root + "/main.cf", "/etc/postfix/main.cf");
}

// A pair already recorded is not added again, so a setter called twice still binds its file once;
// pairs keep the order of their first recording.
void Sandbox::overlay(const std::string& file, const std::string& target) {
    const std::pair<std::string, std::string> bind(file, target);
    if (std::find(m_overlays.begin(), m_overlays.end(), bind) == m_overlays.end())
        m_overlays.push_back(bind);
}

StartedCommand Sandbox::startInside(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& extraEnv) const {
    // Layout: helper, root, log socket (an empty argument when none was set), table directory and
    // its target, credentials directory and its target, then each overlay's file and target, "--"
    // and the command. With only main.cf recorded, that is 7 + 2 + 1 arguments before argv.
    std::vector<std::string> command = {built::enterSandbox,
                                        m_root,
                                        m_logSocket,
                                        m_table,
                                        aliasTablePath().parent_path().string(),
                                        m_credentials,
                                        credentialsFile().parent_path().string()};
    for (const auto& [file, target] : m_overlays) {
        command.push_back(file);
        command.push_back(target);
    }
    command.push_back("--");
    command.insert(command.end(), argv.begin(), argv.end());
    return startCommand(command, "", extraEnv);
}

CommandResult Sandbox::runInside(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& extraEnv) const {
    return startInside(argv, extraEnv).wait();
}

StartedCommand Sandbox::start(const std::vector<std::string>& args,
                              const std::vector<std::string>& extraEnv) const {
    // start() only prepends the built vantrel binary to the arguments.
    std::vector<std::string> argv = {built::vantrel};
    argv.insert(argv.end(), args.begin(), args.end());
    return startInside(argv, extraEnv);
}

CommandResult Sandbox::run(const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv) const {
    return start(args, extraEnv).wait();
}

std::string Sandbox::lookup(const std::string& alias) const {
    // The real postmap runs outside the namespace, since tableName() names the files under m_table
    // directly; only its output is used, with one trailing newline stripped.
    const CommandResult result = runCommand({tarvo::config::postmapPath, "-q", alias, tableName()});
    std::string value = result.out;
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::string Sandbox::tableName() const {
    // For a table file named x under root /tmp/r, this gives "hash:/tmp/r/table/x".
    return "hash:" + m_table + "/" + aliasTablePath().filename().string();
}

} // namespace testing_support
