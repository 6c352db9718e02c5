// nonblock_write into a pipe with little or no room.
#include "process/NonBlocking.h"

#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using tarvo::process::nonblock_write;
using testing_support::Outcome;
using testing_support::outcomeOf;
using testing_support::systemErrorText;

// A non-blocking pipe of one page, holding `size() - room` bytes.
class SmallPipe {
public:
    // F_SETPIPE_SZ returns the size the kernel actually chose, which may be larger than the 4096
    // asked for; that size is used to fill the pipe so that exactly `room` bytes stay free, e.g.
    // 4096 - 100 = 3996 bytes of 'f'.
    explicit SmallPipe(std::size_t room) {
        if (pipe2(m_ends, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("pipe2 failed");
        const int size = fcntl(m_ends[1], F_SETPIPE_SZ, 4096);
        if (size <= 0 || static_cast<std::size_t>(size) < room)
            throw std::runtime_error("F_SETPIPE_SZ failed");
        m_size = static_cast<std::size_t>(size);
        m_content = std::string(m_size - room, 'f');
        // With room equal to the whole size there is nothing to pre-fill, and the write is
        // skipped.
        if (!m_content.empty() && write(m_ends[1], m_content.data(), m_content.size()) !=
                                      static_cast<ssize_t>(m_content.size()))
            throw std::runtime_error("cannot fill the pipe");
    }
    ~SmallPipe() {
        close(m_ends[0]);
        close(m_ends[1]);
    }
    SmallPipe(const SmallPipe&) = delete;
    SmallPipe& operator=(const SmallPipe&) = delete;

    int writeEnd() const { return m_ends[1]; }
    const std::string& content() const { return m_content; }

    // The read end is non-blocking, so on an empty pipe read fails with EAGAIN and the loop ends
    // instead of waiting.
    std::string drain() const {
        std::string bytes;
        char chunk[1024];
        for (ssize_t n; (n = read(m_ends[0], chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    int m_ends[2];
    std::size_t m_size;
    std::string m_content;
};

TEST(NonblockWriteTest, WritesNoMoreThanTheRoomLeftAndKeepsErrno) {
    const std::size_t room = 100;
    SmallPipe pipe(room);
    // A repeating a-to-z pattern, so that bytes written from the wrong offset would show up in the
    // comparison.
    std::string offered(10000, '\0');
    for (std::size_t i = 0; i < offered.size(); ++i)
        offered[i] = static_cast<char>('a' + i % 26);

    // errno is set to a value nothing here produces, so the check below shows that a successful
    // nonblock_write leaves errno as it found it.
    errno = EDOM;
    const std::size_t written = nonblock_write(pipe.writeEnd(), offered.data(), offered.size());
    EXPECT_EQ(EDOM, errno);
    EXPECT_LT(0u, written);
    EXPECT_GE(room, written);
    // The pipe must then hold its filler followed by exactly the first `written` bytes offered.
    EXPECT_EQ(pipe.content() + offered.substr(0, written), pipe.drain());
}

TEST(NonblockWriteTest, FullPipeRaisesWriteWithEagain) {
    // Offers of 1 byte, of less than a page and of far more than the pipe can hold must all fail
    // the same way on a pipe with no room.
    for (std::size_t count : {1u, 1000u, 100000u}) {
        SCOPED_TRACE(count);
        SmallPipe pipe(0);
        const std::string offered(count, 'x');
        const Outcome outcome =
            outcomeOf([&] { nonblock_write(pipe.writeEnd(), offered.data(), offered.size()); });
        EXPECT_EQ("tarvo::SystemError", outcome.type);
        EXPECT_EQ(EAGAIN, outcome.code);
        EXPECT_EQ(systemErrorText("write", EAGAIN), outcome.message);
        // The failed write added nothing to the pipe.
        EXPECT_EQ(pipe.content(), pipe.drain());
    }
}

} // namespace
