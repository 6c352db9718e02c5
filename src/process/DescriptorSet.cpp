/*
 * Checks a descriptor's range and finds the 64-bit word holding its bit: descriptor 130 lies in
 * word 2.
 */
#include "process/DescriptorSet.h"

#include <stdexcept>
#include <string>

namespace tarvo::process {

std::size_t DescriptorSet::index(int fd) {
    if (fd < 0 || fd >= capacity)
        throw std::out_of_range("descriptor " + std::to_string(fd) +
                                " is outside the select set of " + std::to_string(capacity));
    return static_cast<std::size_t>(fd) / 64;
}

} // namespace tarvo::process
