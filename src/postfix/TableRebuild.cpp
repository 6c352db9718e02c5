#include "postfix/TableRebuild.h"

#include "error/PostfixError.h"
#include "error/SystemError.h"
#include "postfix/Postmap.h"
#include "process/FdOwner.h"
#include "syscall/Syscall.h"
#include "text/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::mail::postfix {

namespace {

std::set<std::string> keysOf(const std::vector<char>& records) {
    std::set<std::string> keys;
    for (const std::string& line : text::splitLines(std::string(records.begin(), records.end())))
        keys.insert(line.substr(0, line.find(' ')));
    return keys;
}

// Postfix reads a source line as key, blanks, value; "#" begins a comment and a line that
// begins with a blank goes on with the one before.
std::string sourceLine(const std::string& key, const std::string& value) {
    if (key.empty() || key.find_first_of(" \t\r\n") != std::string::npos || key.front() == '#' ||
        value.find_first_of("\r\n") != std::string::npos)
        throw PostfixConfigurationError("the table holds an entry that its source file cannot: " +
                                        key);
    return key + " " + value + "\n";
}

void writeAll(int fd, const std::string& text, const std::string& file) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written =
            retryOnEintr([&] { return ::write(fd, text.data() + done, text.size() - done); });
        if (written < 0)
            throw SystemError("write " + file);
        done += static_cast<std::size_t>(written);
    }
}

// A new file beside PATH, renamed over it once it is whole and on disk.
void replaceSource(const std::string& path, const std::string& text) {
    std::string name = path + ".vantrel-XXXXXX";
    FdOwner file;
    const int fd = retryOnEintr([&] { return ::mkostemp(name.data(), O_CLOEXEC); });
    if (fd == -1)
        throw SystemError("mkostemp " + name);
    file.own(fd);
    try {
        // Postfix gives the table the source file's mode: read by all, as Postfix's
        // unprivileged daemons read it.
        if (::fchmod(file.fd(), 0644) != 0)
            throw SystemError("fchmod " + name);
        writeAll(file.fd(), text, name);
        if (retryOnEintr([&] { return ::fsync(file.fd()); }) != 0)
            throw SystemError("fsync " + name);
        file.close();
        if (::rename(name.c_str(), path.c_str()) != 0)
            throw SystemError("rename " + name + " " + path);
    } catch (...) {
        ::unlink(name.c_str());
        throw;
    }
}

} // namespace

ProgramOutcome rebuildTable(const PostfixTable& table, const std::vector<char>& records) {
    FdOwner held;
    lockTable(table, LOCK_EX, held);
    const std::set<std::string> replaced = keysOf(records);
    std::string source;
    for (const auto& [key, value] : tableEntries(table))
        if (replaced.count(key) == 0)
            source += sourceLine(key, value);
    source.append(records.begin(), records.end());
    replaceSource(table.path(), source);
    return runPostmapBuild(table);
}

} // namespace tarvo::mail::postfix
