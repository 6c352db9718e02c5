// A select(2) descriptor set of 16384 bits. glibc's FD_SET and FD_ISSET stop at 1024 (the
// fortified ones abort beyond it), so the bits are kept here and handed to select as an
// fd_set of the larger size, which the kernel accepts. A descriptor beyond the set is
// refused with std::out_of_range before any bit is touched.
#pragma once

#include <array>
#include <cstdint>
#include <sys/select.h>

namespace tarvo::process {

class DescriptorSet {
public:
    static constexpr int capacity = 16384;

    void clear() noexcept { m_words.fill(0); }
    void add(int fd) { m_words[index(fd)] |= bit(fd); }
    void remove(int fd) { m_words[index(fd)] &= ~bit(fd); }
    bool contains(int fd) const { return (m_words[index(fd)] & bit(fd)) != 0; }

    fd_set* native() noexcept { return reinterpret_cast<fd_set*>(m_words.data()); }

private:
    static std::size_t index(int fd);
    static std::uint64_t bit(int fd) noexcept { return std::uint64_t{1} << (fd % 64); }

    std::array<std::uint64_t, capacity / 64> m_words{};
};

} // namespace tarvo::process
