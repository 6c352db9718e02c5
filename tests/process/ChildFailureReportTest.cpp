// The failure report a child sends before exec: the bytes the writers put on the pipe, and
// what the parent's reader makes of crafted byte streams however they are split.
#include "process/ChildFailureReport.h"
#include "process/LaunchChild.h"

#include "support/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tarvo::process::ChildFailureReport;
using testing_support::Outcome;
using testing_support::outcomeOf;
using testing_support::systemErrorText;

using namespace std::string_literals; // the streams hold NUL bytes

// Captures std::clog for the scope.
class ClogCapture {
public:
    // The initializer swaps m_text's buffer into std::clog and keeps the old one; this works only
    // because m_text is declared before m_saved and so is already constructed.
    ClogCapture()
        : m_saved(std::clog.rdbuf(m_text.rdbuf())) {}
    // Puts the saved buffer back, so std::clog never points into m_text after it is destroyed.
    ~ClogCapture() { std::clog.rdbuf(m_saved); }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_saved;
};

// What raise() threw, together with whatever the reader wrote to std::clog meanwhile.
struct Reading {
    Outcome outcome;
    std::string clog;
};

// Feeds the stream in pieces of at most pieceSize bytes, then asks for the failure.
Reading readReport(const std::string& stream, std::size_t pieceSize, int errnoAtEnd = 0) {
    ClogCapture clog;
    ChildFailureReport report;
    const Outcome outcome = outcomeOf([&] {
        // Each append gets at most pieceSize bytes, and the last one gets the remainder: a 10-byte
        // stream with pieceSize 4 arrives as 4, 4 and 2. An empty stream is never appended at all.
        for (std::size_t at = 0; at < stream.size(); at += pieceSize)
            report.append(stream.data() + at, std::min(pieceSize, stream.size() - at));
        // errno is set just before raise(), so a record "EC: 0" picks it up; with EMLINK passed
        // in, the "code 0 takes errno" case expects EMLINK.
        errno = errnoAtEnd;
        report.raise();
    });
    // clog.text() is read here, before ClogCapture's destructor restores std::clog.
    return {outcome, clog.text()};
}

struct ReportCase {
    const char* name;
    std::string stream;
    std::string type; // "" when the reader returns normally
    std::string message;
    // 0 when nothing is thrown or the exception carries no error number.
    int code;
    // One "child output: " line for each record without a known tag, in stream order.
    std::string clog;
};

TEST(ChildFailureReportTest, RecordsBecomeTheChildsException) {
    const std::string enoent = systemErrorText("execv", ENOENT);
    const std::string plainException = std::exception().what();
    // An EC that is not plain digits (x1, empty, or a leading blank) yields EINVAL. EM is
    // preferred over EO, an unknown ET becomes std::bad_exception, and a stream with no ET throws
    // nothing.
    const ReportCase cases[] = {
        {"no report", "", "", "", 0, ""},
        {"system error",
         "ET: SystemError\0EM: "s + enoent + "\0EC: "s + std::to_string(ENOENT) + "\0"s,
         "tarvo::SystemError", systemErrorText(enoent, ENOENT), ENOENT, ""},
        {"operation of the child's own failed call",
         "ET: SystemError\0EO: execv\0EC: "s + std::to_string(ENOENT) + "\0"s, "tarvo::SystemError",
         systemErrorText(enoent, ENOENT), ENOENT, ""},
        {"message wins over operation", "ET: SystemError\0EO: execv\0EM: said\0EC: 13\0"s,
         "tarvo::SystemError", systemErrorText("said", EACCES), EACCES, ""},
        {"code not a number", "ET: SystemError\0EM: open\0EC: x1\0"s, "tarvo::SystemError",
         systemErrorText("open", EINVAL), EINVAL, ""},
        {"code empty", "ET: SystemError\0EM: open\0EC: \0"s, "tarvo::SystemError",
         systemErrorText("open", EINVAL), EINVAL, ""},
        {"code with a blank", "ET: SystemError\0EM: open\0EC:  5\0"s, "tarvo::SystemError",
         systemErrorText("open", EINVAL), EINVAL, ""},
        {"code 0 takes errno", "ET: SystemError\0EM: open\0EC: 0\0"s, "tarvo::SystemError",
         systemErrorText("open", EMLINK), EMLINK, ""},
        {"runtime error", "ET: std::runtime_error\0EM: it broke\0"s, "std::runtime_error",
         "it broke", 0, ""},
        {"type without message", "ET: std::runtime_error\0"s, "std::runtime_error",
         "an error in child process", 0, ""},
        {"plain exception", "ET: std::exception\0EM: lost\0"s, "std::exception", plainException, 0,
         ""},
        {"unknown type", "ET: Other\0EM: text\0"s, "std::bad_exception",
         std::bad_exception().what(), 0, ""},
        {"message without type", "EM: text\0"s, "", "", 0, ""},
        {"last record without NUL", "ET: std::runtime_error\0EM: tail"s, "std::runtime_error",
         "tail", 0, ""},
        {"later record replaces", "ET: Other\0EM: a\0ET: std::runtime_error\0EM: b\0"s,
         "std::runtime_error", "b", 0, ""},
        {"untagged records echoed", "hello\0ET: std::runtime_error\0ET\0EM: m\0"s,
         "std::runtime_error", "m", 0, "child output: hello\nchild output: ET\n"},
        {"untagged only", "just output\0"s, "", "", 0, "child output: just output\n"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A piece size one past the stream's length hands the whole stream over in a single
        // append.
        const Reading reading = readReport(c.stream, c.stream.size() + 1, EMLINK);
        EXPECT_EQ(c.type, reading.outcome.type);
        EXPECT_EQ(c.message, reading.outcome.message);
        EXPECT_EQ(c.code, reading.outcome.code);
        EXPECT_EQ(c.clog, reading.clog);
    }
}

TEST(ChildFailureReportTest, RecordsSplitAnywhereAreJoined) {
    const std::string stream = "ET: SystemError\0EM: cwd chdir\0EC: 13\0"s;
    const std::string expected = systemErrorText("cwd chdir", EACCES);
    // The split runs from 0 to the full size inclusive, so one of the two appends is empty at each
    // end. Every record boundary and tag is also cut once.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        ClogCapture clog;
        ChildFailureReport report;
        report.append(stream.data(), split);
        report.append(stream.data() + split, stream.size() - split);
        const Outcome outcome = outcomeOf([&] { report.raise(); });
        EXPECT_EQ("tarvo::SystemError", outcome.type);
        EXPECT_EQ(expected, outcome.message);
        EXPECT_EQ(EACCES, outcome.code);
        EXPECT_EQ("", clog.text());
    }
    // One byte per append, with errno left at 0, which no case here reads.
    const Reading bytewise = readReport(stream, 1);
    EXPECT_EQ(expected, bytewise.outcome.message);
    EXPECT_EQ(EACCES, bytewise.outcome.code);
}

TEST(ChildFailureReportTest, LongMessageArrivingInSeveralReadsIsWhole) {
    std::string message;
    // The message grows until it holds at least 5000 bytes. Fed in 1024-byte pieces, it then spans
    // five or more appends.
    for (int i = 0; message.size() < 5000; ++i)
        message += "part " + std::to_string(i) + ";";
    const Reading reading = readReport("ET: std::runtime_error\0EM: "s + message + "\0"s, 1024);
    EXPECT_EQ("std::runtime_error", reading.outcome.type);
    EXPECT_EQ(message, reading.outcome.message);
}

struct WriterCase {
    const char* name;
    // Runs inside the forked child with the pipe's write end. A capture-free lambda converts to
    // this pointer.
    void (*write)(int fd);
    std::string bytes;
    // The child's expected exit status. writeException returns without exiting, so its case
    // expects 0. The ...AndExit writers expect 67.
    int status;
};

// The writers run in a forked child, as in a launch; the test reads what they wrote.
TEST(ChildFailureReportTest, WritersPutTheRecordsOnThePipe) {
    using tarvo::process::writeException;
    using tarvo::process::writeExceptionAndExit;
    using tarvo::process::writeSystemErrorAndExit;
    // With fd -1, nothing reaches the pipe, yet the writer still exits with 67.
    const WriterCase cases[] = {
        {"type and message", [](int fd) { writeException(fd, "std::exception", "msg"); },
         "ET: std::exception\0EM: msg\0"s, 0},
        {"with the error number",
         [](int fd) { writeExceptionAndExit(fd, "SystemError", "execv: gone", ENOENT); },
         "ET: SystemError\0EM: execv: gone\0EC: "s + std::to_string(ENOENT) + "\0"s, 67},
        {"a call of the child's own",
         [](int fd) { writeSystemErrorAndExit(fd, "cwd chdir", -12345); },
         "ET: SystemError\0EO: cwd chdir\0EC: -12345\0"s, 67},
        {"nowhere to write", [](int) { writeExceptionAndExit(-1, "SystemError", "execv", ENOENT); },
         "", 67},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const testing_support::ChildOutcome written =
            testing_support::runForkedWriting(c.write, 10);
        // report holds the bytes the child wrote, NULs included.
        EXPECT_EQ(c.bytes, written.report);
        EXPECT_TRUE(testing_support::exitedWith(written.status, c.status))
            << "status " << written.status;
    }
}

} // namespace
