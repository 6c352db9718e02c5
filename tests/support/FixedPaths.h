// vantrel's fixed paths as the tests need them, from the build's own configuration.
#pragma once

#include "Configuration.h"

#include <filesystem>
#include <string>

namespace testing_support {

// The table vantrel maintains, as a path ("hash:" left out).
inline std::filesystem::path aliasTablePath() {
    const std::string table = tarvo::config::aliasTable;
    return table.substr(table.find(':') + 1);
}

inline std::filesystem::path credentialsFile() {
    return tarvo::config::credentialsFile;
}

} // namespace testing_support
