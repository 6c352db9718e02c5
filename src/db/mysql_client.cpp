#include "db/mysql_client.h"

#include "Configuration.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <errmsg.h>

namespace tarvo {

namespace {

MysqlClient processClient;
bool processClientLoaded = false;

void report_load_failure(const char* soname, char* message, std::size_t size) {
    const char* reason = dlerror();
    std::snprintf(message, size, "Unable to load the MySQL client library %s: %s", soname,
                  reason ? reason : "unknown reason");
    errno = 0;
}

// dlsym() hands out data pointers; the library's header gives each function its real type.
template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

bool mysql_client_load(MysqlClient& client, const char* soname, char* message, std::size_t size) {
    // Its symbols stay out of the global scope: nothing else in the process should bind to
    // them by accident. RTLD_NOW finds a missing function here, not at its first call.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        report_load_failure(soname, message, size);
        return false;
    }
    const bool complete = look_up(library, "mysql_init", client.init) &&
                          look_up(library, "mysql_options", client.options) &&
                          look_up(library, "mysql_real_connect", client.real_connect) &&
                          look_up(library, "mysql_query", client.query) &&
                          look_up(library, "mysql_store_result", client.store_result) &&
                          look_up(library, "mysql_fetch_row", client.fetch_row) &&
                          look_up(library, "mysql_fetch_lengths", client.fetch_lengths) &&
                          look_up(library, "mysql_num_fields", client.num_fields) &&
                          look_up(library, "mysql_free_result", client.free_result) &&
                          look_up(library, "mysql_errno", client.error_number) &&
                          look_up(library, "mysql_error", client.error_text) &&
                          look_up(library, "mysql_close", client.close);
    if (!complete) {
        report_load_failure(soname, message, size);
        dlclose(library);
        return false;
    }
    // Never closed: connections and the library's own global state live until exit.
    return true;
}

const MysqlClient* mysql_client(char* message, std::size_t size) {
    if (!processClientLoaded)
        processClientLoaded =
            mysql_client_load(processClient, config::mysqlClientLibrary, message, size);
    return processClientLoaded ? &processClient : nullptr;
}

const MysqlClient& loaded_mysql_client() {
    assert(processClientLoaded && "a connection exists only once the library is loaded");
    return processClient;
}

int client_errno(const MysqlClient& mysql, MYSQL* connection) {
    const int error = errno;
    return mysql.error_number(connection) >= CR_MIN_ERROR && error != EAGAIN ? error : 0;
}

} // namespace tarvo
