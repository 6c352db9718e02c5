// enter_sandbox ROOT LOG [FILE TARGET]... -- COMMAND [ARGUMENT...]
//
// The start of every run in a Sandbox: makes a private mount namespace, binds each FILE over
// its TARGET, gives the namespace a /dev of its own (an overlay whose upper layer is a fresh
// directory under ROOT, so that removing /dev/log touches only it), binds the socket LOG at
// /dev/log (none when LOG is empty), and execs COMMAND. The same as unshare(1), a shell and
// mount(8) would do, in one process: tests start thousands of sandboxed runs.
//
// DIAGNOSTICS: "enter_sandbox: WHAT: REASON" on standard error, exit 125, before COMMAND;
// exit 127 when COMMAND cannot be executed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "enter_sandbox: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(125);
}

void bind(const std::string& file, const std::string& target) {
    if (mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        fail("bind " + file + " over " + target);
}

void privateDev(const std::string& root, const std::string& logSocket) {
    std::string dev = root + "/dev.XXXXXX";
    if (!mkdtemp(dev.data()))
        fail("mkdtemp " + dev);
    const std::string upper = dev + "/upper";
    const std::string work = dev + "/work";
    for (const std::string& dir : {upper, work})
        if (mkdir(dir.c_str(), 0755) != 0)
            fail("mkdir " + dir);
    const std::string layers = "lowerdir=/dev,upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", "/dev", "overlay", 0, layers.c_str()) != 0)
        fail("overlay /dev");
    if (unlink("/dev/log") != 0 && errno != ENOENT)
        fail("remove /dev/log");
    if (logSocket.empty())
        return;
    const int mountPoint = open("/dev/log", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (mountPoint < 0 || close(mountPoint) != 0)
        fail("create /dev/log");
    bind(logSocket, "/dev/log");
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: enter_sandbox ROOT LOG [FILE TARGET]... -- COMMAND [ARGUMENT...]\n");
        return 125;
    }
    if (unshare(CLONE_NEWNS) != 0)
        fail("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("make / private");
    int arg = 3;
    for (; arg + 1 < argc && std::strcmp(argv[arg], "--") != 0; arg += 2)
        bind(argv[arg], argv[arg + 1]);
    if (arg >= argc || std::strcmp(argv[arg], "--") != 0 || arg + 1 >= argc) {
        std::fprintf(stderr, "enter_sandbox: no \"--\" and command after the binds\n");
        return 125;
    }
    privateDev(argv[1], argv[2]);
    execvp(argv[arg + 1], argv + arg + 1);
    std::fprintf(stderr, "enter_sandbox: %s: %s\n", argv[arg + 1], std::strerror(errno));
    return 127;
}
