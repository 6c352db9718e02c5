// Descriptor owners: what they close, when they report a failed close, and that they stay
// quiet while an exception unwinds.
#include "process/FdOwner.h"

#include "error/SystemError.h"
#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

using tarvo::FdOwner;
using tarvo::PipeOwner;
using testing_support::Outcome;
using testing_support::outcomeOf;
using testing_support::systemErrorText;

// fcntl with F_GETFD fails with -1 only when the number is not an open descriptor, so this tests
// whether a number is in use without changing anything about it.
bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

int openNull() {
    // Close-on-exec, so that children started later in the same test program do not inherit this
    // descriptor.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open /dev/null");
    return fd;
}

TEST(FdOwnerTest, ClosesWhatItOwnsAndLeavesWhatItIsAttachedTo) {
    const int owned = openNull();
    const int attached = openNull();
    {
        FdOwner owner;
        owner.own(owned);
        EXPECT_EQ(owned, owner.fd());
        FdOwner attachment;
        attachment.attach(attached);
        EXPECT_EQ(attached, attachment.fd());
        attachment.close(); // an attached descriptor is not closed, and stays reported
        EXPECT_EQ(attached, attachment.fd());
    }
    // Both owners were destroyed at the end of the scope: only the one that was given its
    // descriptor through own() closed it.
    EXPECT_FALSE(isOpen(owned));
    EXPECT_TRUE(isOpen(attached));
    // The test closes the attached descriptor itself, because attach() leaves closing it to the
    // caller.
    close(attached);
}

TEST(FdOwnerTest, DescriptorClosedBehindItsBackIsReportedOnce) {
    FdOwner owner;
    owner.own(openNull());
    // Closing the owner's number behind its back makes the owner's own later close fail with
    // EBADF.
    close(owner.fd());

    // The failed close raises a SystemError carrying EBADF and the text for "close", yet the owner
    // still forgets the descriptor and reports -1.
    const Outcome first = outcomeOf([&] { owner.close(); });
    EXPECT_EQ("tarvo::SystemError", first.type);
    EXPECT_EQ(EBADF, first.code);
    EXPECT_EQ(systemErrorText("close", EBADF), first.message);
    EXPECT_EQ(-1, owner.fd());

    // With -1 held after the first attempt, a second close has nothing to close and raises
    // nothing, so the failure is reported only once.
    EXPECT_EQ("", outcomeOf([&] { owner.close(); }).type);
}

TEST(FdOwnerTest, OwnersDestroyedDuringUnwindingRaiseNothing) {
    // A destructor that raised here would end the test program.
    int fds[3] = {openNull(), -1, -1};
    ASSERT_EQ(0, pipe2(fds + 1, O_CLOEXEC));
    try {
        FdOwner owner;
        owner.own(fds[0]);
        PipeOwner pipe;
        pipe[PipeOwner::READ_END].own(fds[1]);
        pipe[PipeOwner::WRITE_END].own(fds[2]);
        // All three numbers are closed behind the owners' backs, so every destructor's close fails
        // with EBADF while the exception below unwinds the stack.
        for (int fd : fds)
            close(fd);
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("unwinding", e.what());
    }
}

TEST(PipeOwnerTest, OpensBothEndsCloseOnExecAndClosesThem) {
    int ends[2];
    {
        PipeOwner pipe;
        pipe.open("test pipe");
        ends[0] = pipe.fd(PipeOwner::READ_END);
        ends[1] = pipe.fd(PipeOwner::WRITE_END);
        // identityOf reports the access mode of each end: "r" for the read end and "w" for the
        // write end.
        EXPECT_EQ("r", testing_support::identityOf(ends[0]).access);
        EXPECT_EQ("w", testing_support::identityOf(ends[1]).access);
        for (int fd : ends)
            EXPECT_EQ(FD_CLOEXEC, fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    // Both ends were closed when the PipeOwner left the scope.
    EXPECT_FALSE(isOpen(ends[0]));
    EXPECT_FALSE(isOpen(ends[1]));
}

TEST(PipeOwnerTest, DestructorReportsTheEndThatFailedAndClosesTheOther) {
    struct Case {
        PipeOwner::End closedBehind;
        const char* operation;
    };
    // Each case closes one end behind the pipe's back and names the operation the destructor's
    // error is expected to carry for that end.
    for (const Case c :
         {Case{PipeOwner::WRITE_END, "pipe read-end close"}, Case{PipeOwner::READ_END, "close"}}) {
        SCOPED_TRACE(c.operation);
        int ends[2] = {-1, -1};
        // The PipeOwner is destroyed when the lambda returns, so the outcome recorded here is what
        // its destructor raised.
        const Outcome outcome = outcomeOf([&] {
            PipeOwner pipe;
            pipe.open("test pipe");
            ends[0] = pipe.fd(PipeOwner::READ_END);
            ends[1] = pipe.fd(PipeOwner::WRITE_END);
            close(pipe.fd(c.closedBehind));
        });
        EXPECT_EQ("tarvo::SystemError", outcome.type);
        EXPECT_EQ(EBADF, outcome.code);
        EXPECT_EQ(systemErrorText(c.operation, EBADF), outcome.message);
        // Whichever end failed, the other end is found closed afterwards as well.
        EXPECT_FALSE(isOpen(ends[0]));
        EXPECT_FALSE(isOpen(ends[1]));
    }
}

} // namespace
