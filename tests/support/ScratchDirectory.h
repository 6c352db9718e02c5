// A fresh directory under the temporary directory (its real path), removed with all its
// contents at the end of the scope. Raises std::runtime_error when it cannot be made.
#pragma once

#include <string>

namespace testing_support {

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets a file's times an hour back. Postfix's programs wait, up to two seconds, for a
// settings file that was written within the last second to settle.
void backdate(const std::string& path);

} // namespace testing_support
