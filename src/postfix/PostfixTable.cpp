/*
 * Splits a "TYPE:PATH" table name and works out the type that Postfix opens the table as, along
 * with the file names that follow from that type and the path. asOpened() reads the migration
 * level and the custom mapping, and openedType() chooses the type from them. The constructor
 * refuses any type other than hash, btree, lmdb and cdb.
 */
#include "postfix/PostfixTable.h"

#include "error/PostfixError.h"
#include "postfix/Postmap.h"

namespace tarvo::mail::postfix {

namespace {

// Any other level, empty included, leaves every type as named.
bool redirecting(const std::string& migrationLevel) {
    return migrationLevel == "enable-redirect" || migrationLevel == "enable-reindex";
}

std::string typeOf(const std::string& name) {
    // The type ends at the first colon, so "hash:/a:b" has the path "/a:b"; a name that begins
    // with a colon has no type.
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0)
        throw PostfixConfigurationError("the table " + name + " names no type");
    return name.substr(0, colon);
}

} // namespace

std::string openedType(const std::string& type, const std::string& migrationLevel,
                       const std::string& defaultDatabaseType, const std::string& customType) {
    // Order of choice: the custom mapping first, then default_database_type for hash only. For
    // example, enable-redirect with hash, lmdb as the default and no mapping gives lmdb.
    if (!redirecting(migrationLevel) || (type != "hash" && type != "btree"))
        return type;
    if (!customType.empty())
        return customType;
    if (type == "hash" && !defaultDatabaseType.empty())
        return defaultDatabaseType;
    return type;
}

PostfixTable::PostfixTable(const std::string& name, const std::string& openedAs)
    : m_configured(name)
    , m_type(openedAs.empty() ? typeOf(name) : openedAs)
    , m_path(name.substr(typeOf(name).size() + 1)) {
    if (m_type != "hash" && m_type != "btree" && m_type != "lmdb" && m_type != "cdb")
        throw PostfixConfigurationError("Postfix opens " + name + " as " + m_type + ":" + m_path +
                                        ", a type that vantrel cannot write: it writes hash:, "
                                        "btree:, lmdb: and cdb: tables");
}

PostfixTable PostfixTable::asOpened(const std::string& name, PostfixSettings& settings) {
    const std::string type = typeOf(name);
    const std::string& level = settings.value("non_bdb_migration_level");
    // Without a redirect, the mapping is never queried.
    if (!redirecting(level))
        return PostfixTable(name);
    std::string customType;
    const std::string& mapping = settings.value("non_bdb_custom_mapping");
    if (!mapping.empty()) {
        // "type:name" comes before "type".
        const auto found = queryMap(mapping, {name, type});
        if (const auto exact = found.find(name); exact != found.end())
            customType = exact->second;
        else if (const auto general = found.find(type); general != found.end())
            customType = general->second;
    }
    return PostfixTable(
        name, openedType(type, level, settings.value("default_database_type"), customType));
}

std::string PostfixTable::directory() const {
    const std::size_t slash = m_path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/aliases" gives "/", and "aliases" gives ".".
    return slash == 0 ? "/" : m_path.substr(0, slash);
}

std::string PostfixTable::file() const {
    return m_path + (berkeleyDb() ? ".db" : "." + m_type);
}

std::string PostfixTable::creationFile() const {
    if (!berkeleyDb())
        return "";
    const std::size_t slash = m_path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // "/etc/aliases" gives "/etc/__db.aliases.db".
    return m_path.substr(0, nameAt) + "__db." + m_path.substr(nameAt) + ".db";
}

std::string PostfixTable::lockFile() const {
    // A cdb table is replaced whole by a rename, so its directory is what gets locked.
    return takesSingleChanges() ? file() : directory();
}

bool PostfixTable::redirected() const {
    return typeOf(m_configured) != m_type;
}

} // namespace tarvo::mail::postfix
