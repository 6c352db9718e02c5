// The text helpers on their own: lines, words, ASCII case and a failure's reason.
#include "text/Text.h"
#include "text/FailureReason.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarvo::text;

TEST(Text, LinesEndAtLineFeedsAndTheLastNeedsNone) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(Lines{}, splitLines(""));
    EXPECT_EQ(Lines{"a"}, splitLines("a"));
    EXPECT_EQ(Lines{"a"}, splitLines("a\n"));
    EXPECT_EQ((Lines{"a", "", "b"}), splitLines("a\n\nb"));
    EXPECT_EQ("a", firstLine("a\nb\n"));
    EXPECT_EQ("", firstLine("\nb"));
}

TEST(Text, WordsAreTheStretchesBetweenSeparatorsAndNoneIsEmpty) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(Words{}, words("", ", "));
    EXPECT_EQ(Words{}, words(" ,, ", ", "));
    EXPECT_EQ(Words{"a"}, words("a", ", "));
    EXPECT_EQ((Words{"a", "b:c", "d"}), words(",a,, b:c d ", ", "));
    // The words are views into the text: a caller can tell where each begins.
    const std::string_view text = " xy z";
    EXPECT_EQ(text.data() + 1, words(text, " ").front().data());
}

// Postfix folds ASCII letters only; other bytes compare as they are.
TEST(Text, CaseIsFoldedForAsciiLettersOnly) {
    EXPECT_TRUE(equalsIgnoringCase("XN--Bcher", "xn--bCHER"));
    EXPECT_FALSE(equalsIgnoringCase("\xC3\x84", "\xC3\xA4")); // "Ä" and "ä"
    EXPECT_FALSE(equalsIgnoringCase("[", "{"));               // 0x5B and 0x7B differ by 0x20
    EXPECT_FALSE(equalsIgnoringCase("ab", "abc"));
    EXPECT_EQ("ipv6:[::1]\xC3\x84", lowerCase("IPv6:[::1]\xC3\x84"));
}

TEST(Text, AFailureGivesTheFirstLineOfItsMessageAndMemoryExhaustionPasses) {
    EXPECT_EQ(std::nullopt, failureReason([] {}));
    EXPECT_EQ("postmap: fatal: open database x.db", failureReason([] {
                  throw std::runtime_error("postmap: fatal: open database x.db\n"
                                           "postmap: warning: more");
              }));
    EXPECT_THROW(failureReason([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_THROW(failureReason([] { throw 1; }), int);
}

} // namespace
