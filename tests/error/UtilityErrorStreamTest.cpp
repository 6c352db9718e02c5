// uerr on real descriptors: a child process writes to it with its standard error and output
// on files, and stops at each step so that the test can look at both files.
#include "error/UtilityErrorStream.h"
#include "support/Command.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Read through a descriptor of its own, so that the offset the child writes at stays.
std::string fileText(int fd) {
    return testing_support::readFile("/proc/self/fd/" + std::to_string(fd));
}

class UtilityErrorStreamTest : public ::testing::Test {
protected:
    // Runs the steps in a child; after each step the child waits until the test calls
    // next(), and the final step returns from the child through exit(0). A fork of its own,
    // not runForked(): the test looks at the files between the steps.
    template <typename... Steps>
    void start(Steps... steps) {
        ASSERT_EQ(0, pipe(m_toTest));
        ASSERT_EQ(0, pipe(m_toChild));
        m_out = memfd_create("out", 0);
        m_err = memfd_create("err", 0);
        std::fflush(nullptr);
        std::cout.flush();
        m_pid = fork();
        ASSERT_LE(0, m_pid);
        if (m_pid == 0) {
            dup2(m_out, 1);
            dup2(m_err, 2);
            char go;
            for (void (*step)() : {static_cast<void (*)()>(steps)...}) {
                step();
                if (write(m_toTest[1], "s", 1) != 1 || read(m_toChild[0], &go, 1) != 1)
                    _exit(3);
            }
            std::exit(0); // normal exit: static destructors run
        }
    }

    void waitStep() {
        char c;
        ASSERT_EQ(1, read(m_toTest[0], &c, 1));
    }
    void next() { ASSERT_EQ(1, write(m_toChild[1], "g", 1)); }

    int finish() {
        int status = -1;
        waitpid(m_pid, &status, 0);
        for (int fd : {m_toTest[0], m_toTest[1], m_toChild[0], m_toChild[1]})
            close(fd);
        return status;
    }

    void TearDown() override {
        close(m_out);
        close(m_err);
    }

    int m_toTest[2] = {-1, -1};
    int m_toChild[2] = {-1, -1};
    int m_out = -1;
    int m_err = -1;
    pid_t m_pid = -1;
};

TEST_F(UtilityErrorStreamTest, ShowsCharactersAtOnceAndCopiesThemAtEachFlush) {
    start([] { tarvo::uerr << "abc"; }, [] { tarvo::uerr << std::endl; },
          [] { tarvo::uerr << "second" << std::endl; }, [] { tarvo::uerr.flush(); });
    waitStep();
    EXPECT_EQ("abc", fileText(m_err));
    EXPECT_EQ("", fileText(m_out));
    next();
    waitStep();
    EXPECT_EQ("abc\n", fileText(m_err));
    EXPECT_EQ("abc\n", fileText(m_out));
    next();
    waitStep();
    EXPECT_EQ("abc\nsecond\n", fileText(m_out));
    next();
    waitStep(); // a flush with nothing pending adds nothing
    EXPECT_EQ("abc\nsecond\n", fileText(m_out));
    next();
    EXPECT_EQ(0, finish());
    EXPECT_EQ("abc\nsecond\n", fileText(m_err));
}

TEST_F(UtilityErrorStreamTest, CopiesTextNeverFlushedAtNormalExit) {
    start([] { tarvo::uerr << "first" << std::endl << "tail"; });
    waitStep();
    EXPECT_EQ("first\n", fileText(m_out));
    next();
    EXPECT_EQ(0, finish());
    EXPECT_EQ("first\ntail", fileText(m_out));
    EXPECT_EQ("first\ntail", fileText(m_err));
}

// On a SOCK_SEQPACKET socket every write(2) is one packet, so the packets that arrive are
// the writes uerr made: a text handed over character by character arrives as one packet
// per character.
TEST(UtilityErrorStreamWrites, LongTextReachesStandardErrorInOneWrite) {
    const std::string text(60000, 'x'); // one packet fits in the socket's send buffer
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends));
    const int out = memfd_create("out", 0);
    std::cout.flush();
    const testing_support::ChildOutcome outcome = testing_support::runForkedWriting(
        [&text](int) {
            tarvo::uerr << text << std::endl;
            std::exit(0);
        },
        60, {out, ends[1]});
    close(ends[1]);
    std::vector<std::size_t> packets;
    std::vector<char> packet(text.size() + 1);
    for (ssize_t n; (n = recv(ends[0], packet.data(), packet.size(), 0)) > 0;)
        packets.push_back(static_cast<std::size_t>(n));
    close(ends[0]);
    EXPECT_EQ(0, outcome.status);
    // The text, then the line feed of std::endl on its own.
    EXPECT_EQ((std::vector<std::size_t>{text.size(), 1}), packets);
    EXPECT_EQ(text + "\n", fileText(out));
    close(out);
}

} // namespace
