// The reason a failure gives, in one line, for a report that goes on after it: a map that
// could not be asked, a table that could not be read back.
//
// failureReason(work) runs the work; when it throws anything derived from std::exception, it
// returns the first line of the message (Text.h), which may run to pages of a program's
// warnings; std::nullopt when the work succeeds. Running out of memory is no reason that a
// report can go on after: std::bad_alloc passes, as does what is not a std::exception.
#pragma once

#include "text/Text.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

namespace tarvo::text {

template <typename Work>
std::optional<std::string> failureReason(Work&& work) {
    try {
        work();
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return firstLine(e.what());
    }
}

} // namespace tarvo::text
