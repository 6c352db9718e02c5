/*
 * Checks the text and code of three exception types. SystemError joins an operation name to the
 * strerror text of an errno value, which is either passed in or read at construction.
 * PostfixConfigurationError keeps its message whole and can be caught as PostfixError. IdnaError
 * turns a numeric library code into fixed text.
 */
#include "error/IdnaError.h"
#include "error/PostfixError.h"
#include "error/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using tarvo::SystemError;

TEST(SystemError, ComposesOperationAndSystemText) {
    const SystemError error("stdin dup2", EBADF);
    EXPECT_EQ(std::string("stdin dup2: ") + std::strerror(EBADF), error.what());
    EXPECT_EQ(EBADF, error.code());
}

// errno is changed after construction and again between the what() calls, so a code or text that
// followed errno would stop matching ENOENT.
TEST(SystemError, TakesErrnoAtConstructionOnly) {
    errno = ENOENT;
    const SystemError error("open");
    errno = EACCES;
    const std::string first = error.what();
    errno = EPERM;
    EXPECT_EQ(ENOENT, error.code());
    EXPECT_EQ(std::string("open: ") + std::strerror(ENOENT), first);
    EXPECT_EQ(first, error.what());
}

TEST(SystemError, ZeroErrnoGivesTheTextOfZero) {
    errno = 0;
    const SystemError error("close");
    EXPECT_EQ(std::string("close: ") + std::strerror(0), error.what());
}

// An empty operation drops the ": " separator as well as the name, leaving only the strerror text.
TEST(SystemError, EmptyOperationGivesTheSystemTextAlone) {
    const SystemError error("", EINTR);
    EXPECT_EQ(std::string(std::strerror(EINTR)), error.what());
}

TEST(PostfixConfigurationError, KeepsTheMessageWholeAndIsAPostfixError) {
    const std::string message = "postmap: fatal: bad\n";
    try {
        throw tarvo::mail::postfix::PostfixConfigurationError(message);
    } catch (const tarvo::mail::postfix::PostfixError& e) {
        EXPECT_EQ(message, e.what());
    }
}

// Codes outside the listed set, such as 10 and -1, give the same fallback text as 202.
TEST(IdnaError, MapsEveryLibraryCodeToItsText) {
    const std::pair<int, const char*> cases[] = {
        {0, "Success"},
        {1, "Stringprep error"},
        {2, "Punycode error"},
        {3, "Contains non-LDH characters"},
        {4, "Contains minus"},
        {5, "Invalid length"},
        {6, "ACE prefix not found"},
        {7, "Verify error"},
        {8, "ACE prefix found"},
        {9, "Iconv error"},
        {201, "Cannot allocate buffer"},
        {202, "Unknown error"},
        {10, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(text, tarvo::idn::IdnaError(code).what()) << "code " << code;
}

} // namespace
