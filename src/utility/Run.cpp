#include "utility/Run.h"

#include "Configuration.h"
#include "postfix/TableReaders.h"
#include "utility/AdminAliases.h"
#include "utility/CommandLine.h"
#include "utility/DatabaseHelper.h"
#include "utility/StopPolicy.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::mail::postfix {

namespace {

// A failed write of the requested text on standard output is a failed run: the status
// tells, and standard error says why, as GNU's tools say it. The write that failed may be
// any of those that print() makes; a stream that has failed makes no further call.
template <typename Print>
int statusAfterPrinting(Print print, int status) {
    errno = 0;
    print();
    if (std::cout.flush())
        return status;
    const int error = errno;
    std::cerr << "vantrel: write error"
              << (error != 0 ? std::string(": ") + std::strerror(error) : "") << '\n';
    return 1;
}

// What would keep Postfix from taking the aliases from the table: the check's warnings, which
// do not change its status. The settings have been read for the address's check.
std::vector<std::string> readerWarningsFor(const AliasList& aliases, PostfixSettings& settings) {
    std::vector<std::string> names;
    for (const auto& [alias, address] : aliases)
        names.push_back(alias);
    return readerWarnings(config::aliasTable, settings, names);
}

// Where this Postfix deprecates the table's type (it has the settings of its migration away
// from Berkeley DB, and still opens the table as hash:), the way forward.
std::string deprecationWarning(const PostfixTable& table, PostfixSettings& settings) {
    if (!table.berkeleyDb() || settings.value("non_bdb_migration_level").empty())
        return "";
    const std::string& newType = settings.value("default_database_type");
    return "this Postfix deprecates " + table.type() + ": tables such as " + table.name() +
           ": `postfix non-bdb enable-redirect` has Postfix open it as " +
           (newType.empty() || newType == table.type() ? std::string("cdb: or lmdb:")
                                                       : newType + ":") +
           " instead, which vantrel writes as well (NON_BERKELEYDB_README)";
}

// One line per alias that a run would change; 3 when there is any. What the run would refuse
// before postmap runs, the check refuses the same way. Before them, on standard error, what
// would keep Postfix from taking the aliases from the table. A stop noted while Postfix's
// settings or the table were read leaves nothing printed (main ends vantrel by the signal).
int printChanges(const AliasList& aliases, PostfixSettings& settings) {
    if (stopPolicy::stopped())
        return 1;
    std::vector<std::string> warnings;
    const std::vector<std::string> changes = stopPolicy::whileReading([&] {
        const PostfixTable table = PostfixTable::asOpened(config::aliasTable, settings);
        std::vector<std::string> found =
            DatabaseHelper::checkMap(table, aliases.cbegin(), aliases.cend());
        warnings = readerWarningsFor(aliases, settings);
        if (const std::string typeWarning = deprecationWarning(table, settings);
            !typeWarning.empty())
            warnings.push_back(typeWarning);
        return found;
    });
    if (stopPolicy::stopped())
        return 1;
    for (const std::string& warning : warnings)
        std::cerr << "vantrel: warning: " << warning << '\n';
    return statusAfterPrinting(
        [&changes] {
            for (const std::string& change : changes)
                std::cout << change << '\n';
        },
        changes.empty() ? 0 : 3);
}

} // namespace

int run(int argc, char* argv[], RunLog& log) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    PostfixSettings settings;
    const std::optional<std::string>& argument = commandLine.address;
    switch (commandLine.action) {
    case Action::help:
        return statusAfterPrinting([] { printHelp(std::cout); }, 0);
    case Action::version:
        return statusAfterPrinting([] { std::cout << "vantrel " << config::version << '\n'; }, 0);
    case Action::usage:
        // The program's name is fixed text, as in the usage line.
        if (!commandLine.complaint.empty())
            std::cerr << "vantrel: " << commandLine.complaint << '\n';
        if (!commandLine.hint.empty())
            std::cerr << commandLine.hint << '\n';
        printUsage(std::cerr);
        return 1;
    case Action::check:
        return printChanges(adminAliasesFor(argument, settings), settings);
    case Action::update: {
        log.enable();
        const AliasList aliases = adminAliasesFor(argument, settings);
        const PostfixTable table = stopPolicy::whileReading(
            [&] { return PostfixTable::asOpened(config::aliasTable, settings); });
        // A stop that came while Postfix's settings were read: the table stays as it was, and
        // main ends vantrel by the signal.
        if (stopPolicy::stopped()) {
            log.recordStop();
            return 1;
        }
        // The write, and the reading back after a failed one.
        stopPolicy::whileWriting(
            [&] { DatabaseHelper::updateMap(table, aliases.cbegin(), aliases.cend()); });
        log.recordUpdate(aliases, argument.has_value());
        return 0;
    }
    }
    return 1; // every action returns above
}

} // namespace tarvo::mail::postfix
