// Owner of a connection in the tests: closes it with mysql_close.
#pragma once

#include <memory>
#include <mysql.h>

namespace testing_support {

struct ConnectionCloser {
    void operator()(MYSQL* connection) const { mysql_close(connection); }
};
using Connection = std::unique_ptr<MYSQL, ConnectionCloser>;

} // namespace testing_support
