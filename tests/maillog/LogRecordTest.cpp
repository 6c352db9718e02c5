// The records of the mail log on their own: the header syslog(3) gives them, one line each,
// and a failure's cause kept ahead of details that lose their middle.
#include "maillog/LogRecord.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace {

using tarvo::mail::postfix::failureText;
using tarvo::mail::postfix::formLogRecord;
using tarvo::mail::postfix::logRecordSize;
using tarvo::mail::postfix::logTextRoom;

std::string recordOf(int priority, const std::string& text) {
    char record[logRecordSize];
    const std::size_t length = formLogRecord(record, priority, text);
    EXPECT_EQ('\0', record[length]);
    return std::string(record, length);
}

TEST(LogRecord, HeaderThenTheTextOnOneLine) {
    const std::string record = recordOf(LOG_INFO, "a\nb\tc\x7F d  \n");
    const std::regex format("<" + std::to_string(LOG_MAIL | LOG_INFO) +
                            R"(>[A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d vantrel\[)" +
                            std::to_string(getpid()) + R"(\]: a b c  d)");
    EXPECT_TRUE(std::regex_match(record, format)) << record;
}

TEST(LogRecord, ALongTextIsCutToTheRecordWithRoomForTheNul) {
    const std::string record = recordOf(LOG_ERR, std::string(3 * logRecordSize, 'x'));
    EXPECT_EQ(logRecordSize - 1, record.size());
    EXPECT_EQ(logTextRoom(LOG_ERR), record.size() - record.find(": ") - 2);
}

TEST(LogRecord, AFailureKeepsItsCauseAndLosesTheMiddleOfItsDetails) {
    struct Case {
        std::string cause;
        std::string details;
        std::size_t room;
        std::string text;
    };
    const Case cases[] = {
        {"cause", "details", 40, "cause details"},
        {"cause", "", 40, "cause"},
        {"cause", "0123456789abcdefghij", 24, "cause 012345 [...] fghij"},
        // The cause alone does not fit: only then it loses its middle, and the details go.
        {"0123456789abcdefghij", "details", 16, "01234 [...] ghij"},
        {"0123456789", "details", 16, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause + " | " + c.details);
        const std::string text = failureText(c.cause, c.details, c.room);
        EXPECT_EQ(c.text, text);
        EXPECT_LE(text.size(), c.room);
    }
}

} // namespace
