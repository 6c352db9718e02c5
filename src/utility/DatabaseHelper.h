// tarvo::mail::postfix::DatabaseHelper: turns alias records into postmap input.
//
// A record is "alias address\n": the alias name, one space, the address, one line feed,
// nothing quoted. recordProvider() walks a range once, one record per call, and serves as
// the data provider of a process pipe; it must not outlive the range.
#pragma once

#include "process/ProcessParameters.h"

#include <boost/bind/bind.hpp>

#include <cassert>
#include <vector>

namespace tarvo::mail::postfix {

class DatabaseHelper {
public:
    DatabaseHelper() = delete;

    // Appends the record under the cursor to the buffer and advances the cursor. Returns
    // false when that record was the last one. The cursor must not be at the end.
    template <typename It>
    static bool formRecord(std::vector<char>& buffer, It& cursor, const It& end) {
        assert(cursor != end);
        const auto& [alias, address] = *cursor;
        buffer.insert(buffer.end(), alias.begin(), alias.end());
        buffer.push_back(' ');
        buffer.insert(buffer.end(), address.begin(), address.end());
        buffer.push_back('\n');
        return ++cursor != end;
    }

    // The bound copy of first is the provider's cursor.
    template <typename It>
    static process::DataProvider recordProvider(const It& first, const It& end) {
        using namespace boost::placeholders;
        return boost::bind(&DatabaseHelper::formRecord<It>, _1, first, end);
    }
};

} // namespace tarvo::mail::postfix
