// What each spelling of the command line asks for, decided without running anything.
#include "utility/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tarvo::mail::postfix::Action;
using tarvo::mail::postfix::CommandLine;
using tarvo::mail::postfix::parseCommandLine;

// Each action maps to its name, so a failed comparison prints words rather than enum values. The
// "?" after the switch is only reached for a value outside the five cases, and it still compares
// unequal to every real name.
const char* actionName(Action action) {
    switch (action) {
    case Action::help:
        return "help";
    case Action::version:
        return "version";
    case Action::usage:
        return "usage";
    case Action::check:
        return "check";
    case Action::update:
        return "update";
    }
    return "?";
}

// Builds argv the way a program receives it: the program name first, then the arguments, then a
// null pointer. argc leaves out the null, so {"--check"} gives three argv slots and argc 2. The
// pointers come from args' strings, so they stay valid only while args lives, which covers the
// call.
CommandLine parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"vantrel"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

// One row of a table: the arguments after the program name, the action the parse must choose, and
// the address it must keep, or none when it keeps no address.
struct Spelling {
    std::vector<std::string> args;
    Action action;
    std::optional<std::string> address;
};

// The trace quotes each argument so that empty and blank ones show in a failure. For example, {"",
// "a"} prints as '' 'a'.
void expectSpellings(const std::vector<Spelling>& spellings) {
    for (const Spelling& s : spellings) {
        std::string shown;
        for (const std::string& arg : s.args)
            shown += "'" + arg + "' ";
        SCOPED_TRACE(shown);
        const CommandLine parsed = parse(s.args);
        // Comparing by name with EXPECT_STREQ makes a mismatch print both action names instead of
        // two numbers.
        EXPECT_STREQ(actionName(s.action), actionName(parsed.action));
        EXPECT_EQ(s.address, parsed.address);
    }
}

// Shorthand for std::nullopt in the tables below: the expected address when the parse keeps none.
const auto none = std::nullopt;

TEST(ParseCommandLine, RunsAndChecksTakeOneAddress) {
    expectSpellings({
        {{}, Action::update, none},
        {{"admin@example.com"}, Action::update, "admin@example.com"},
        {{"--check"}, Action::check, none},
        {{"--check", "admin@example.com"}, Action::check, "admin@example.com"},
        // Checked later, as an address like any other.
        {{"a b@example.com"}, Action::update, "a b@example.com"},
        {{"|cmd"}, Action::update, "|cmd"},
    });
}

// Help and version win over whatever follows them, even an unknown option or an address. They do
// not win over an argument before them that has already chosen usage, as "-x" does ahead of
// "--help".
TEST(ParseCommandLine, HelpAndVersionDecideBeforeTheAddress) {
    expectSpellings({
        {{"-h"}, Action::help, none},
        {{"--help"}, Action::help, none},
        {{"-h", "admin@example.com"}, Action::help, none},
        {{"--help", "-x"}, Action::help, none},
        {{"--help", "--version"}, Action::help, none},
        {{"-V"}, Action::version, none},
        {{"--version"}, Action::version, none},
        {{"--version", "--help"}, Action::version, none},
        {{"--check", "--help"}, Action::help, none},
        {{"--check", "-V"}, Action::version, none},
        // The first that decides wins.
        {{"-x", "--help"}, Action::usage, none},
    });
}

TEST(ParseCommandLine, UnknownOptionsAndBlankAddressesAreUsageErrors) {
    expectSpellings({
        {{"-x"}, Action::usage, none},
        {{"--verbose", "admin@example.com"}, Action::usage, none},
        {{"-"}, Action::usage, none},
        {{"-help"}, Action::usage, none},
        {{"-admin@example.com"}, Action::usage, none},
        {{""}, Action::usage, none},
        {{"", "admin@example.com"}, Action::usage, none},
        {{"   "}, Action::usage, none},
        {{" , "}, Action::usage, none},
        {{"--check", ""}, Action::usage, none},
        {{"--check", "-x"}, Action::usage, none},
        {{"--check", "--check"}, Action::usage, none},
    });
}

// After "--" the next argument is the address whatever it looks like, even "--help", "--check" or
// "--". A "--" with nothing after it, or with a blank after it, is a usage error.
TEST(ParseCommandLine, DoubleDashEndsTheOptions) {
    expectSpellings({
        {{"--", "admin@example.com"}, Action::update, "admin@example.com"},
        {{"--", "--help"}, Action::update, "--help"},
        {{"--", "--"}, Action::update, "--"},
        {{"--", "-x"}, Action::update, "-x"},
        {{"--check", "--", "--help"}, Action::check, "--help"},
        {{"--", "--check"}, Action::update, "--check"},
        {{"--"}, Action::usage, none},
        {{"--check", "--"}, Action::usage, none},
        {{"--", ""}, Action::usage, none},
        {{"--", " , "}, Action::usage, none},
    });
}

// Too late to be obeyed, so refused rather than ignored: "ADDRESS --check" must not write,
// nor "a@example.com, b@example.org" unquoted, which would store the first address alone.
TEST(ParseCommandLine, ArgumentsAfterTheAddressAreUsageErrors) {
    // Anything after the address makes a usage error, with one exception. Help or version still
    // wins when it comes before any "--", but only if no earlier argument was an unknown option.
    // After "--" they are just extra arguments.
    expectSpellings({
        {{"admin@example.com", "--check"}, Action::usage, none},
        {{"admin@example.com", "-x"}, Action::usage, none},
        {{"admin@example.com", "-"}, Action::usage, none},
        {{"admin@example.com", "--"}, Action::usage, none},
        {{"admin@example.com", "word", "-x"}, Action::usage, none},
        {{"--check", "admin@example.com", "--check"}, Action::usage, none},
        {{"--", "admin@example.com", "-x"}, Action::usage, none},
        // "--" ended the options: nothing after it is help.
        {{"--", "admin@example.com", "--help"}, Action::usage, none},
        {{"admin@example.com", "--help"}, Action::help, none},
        {{"--check", "admin@example.com", "-V"}, Action::version, none},
        {{"admin@example.com", "-x", "--help"}, Action::usage, none},
        {{"admin@example.com", "other@example.com"}, Action::usage, none},
        {{"a@example.com,", "b@example.org"}, Action::usage, none},
        {{"admin@example.com", ""}, Action::usage, none},
        {{"admin@example.com", "word", ""}, Action::usage, none},
        {{"--", "admin@example.com", "word"}, Action::usage, none},
        {{"--check", "admin@example.com", "other"}, Action::usage, none},
        // Help and version, before "--", still win.
        {{"admin@example.com", "word", "--help"}, Action::help, none},
        {{"--check", "admin@example.com", "word", "-V"}, Action::version, none},
        {{"--", "admin@example.com", "word", "--help"}, Action::usage, none},
    });
}

// A usage error names the argument and what is wrong with it; an empty first argument, the
// old way of asking for the usage text, has no complaint.
TEST(ParseCommandLine, UsageErrorsSayWhatIsWrong) {
    // Each case pairs the arguments with the exact complaint expected. An empty first argument
    // gives an empty complaint, even when an unknown option such as "-x" follows it.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-x"}, "unrecognized option '-x'"},
        {{"--check", "--verbose"}, "unrecognized option '--verbose'"},
        {{"a@example.com", "-V2"}, "unrecognized option '-V2'"},
        {{"a@example.com", "--check"}, "'--check' after the address: options go before it"},
        {{"a@example.com,", "b@example.org"}, "extra operand 'b@example.org'"},
        {{"--", "a@example.com", "b", "c"}, "extra operand 'b'"},
        {{"--check", "a@example.com", "b", "--check"}, "extra operand 'b'"},
        {{"--", "a@example.com", "--"}, "'--' after the address: options go before it"},
        {{"--check", "--check"}, "'--check' given twice"},
        {{"--"}, "'--' with no address after it"},
        {{"--check", "--"}, "'--' with no address after it"},
        {{" ,, "}, "blank address ' ,, ': spaces and commas are no address"},
        {{"--check", ""}, "empty address after '--check'"},
        {{"--check", "--", ""}, "empty address after '--'"},
        {{""}, ""},
        {{"", "-x"}, ""},
    };
    // Each case must give usage and its exact complaint. The hint mentions quoting exactly when
    // the complaint starts with "extra operand"; rfind at position 0 tests only that prefix.
    for (const auto& [args, complaint] : cases) {
        const CommandLine parsed = parse(args);
        EXPECT_STREQ("usage", actionName(parsed.action)) << complaint;
        EXPECT_EQ(complaint, parsed.complaint);
        // An extra operand, and only it, says how to give a list.
        EXPECT_EQ(complaint.rfind("extra operand", 0) == 0,
                  parsed.hint.find("quote it") != std::string::npos)
            << parsed.hint;
    }
}

} // namespace
