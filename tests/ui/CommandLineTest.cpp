// The command line read in the process: what ends the program, with which code
// and text, and what lets the window start.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "base/Version.h"
#include "ui/CommandLine.h"

namespace quill {
namespace {

// Compares the exit code and the two output texts of ParseCommandLine for a table of argument
// lists, then puts the narrower question to AsksForTextOnly: whether a raw argv can be answered
// without a display. No exit code means the window may start; 0 comes with text for standard
// output, 1 with text for standard error.
TEST(CommandLine, HelpVersionAndMistakes) {
    SetApplicationIdentity();
    const QString version = QStringLiteral("Quill %1\n").arg(QUILL_VERSION);
    struct Case {
        QStringList args;
        std::optional<int> exitCode;
        QString out;  // a part of what goes to standard output
        QString err;  // a part of what goes to standard error
    };
    // The cases also fix precedence: help wins over version, a wrong option wins over -h, and
    // after "--" even -v is a plain argument.
    const Case cases[] = {
        {{"quill"}, std::nullopt, "", ""},
        {{"quill", "--"}, std::nullopt, "", ""},
        {{"quill", "--version"}, 0, version, ""},
        {{"quill", "-v"}, 0, version, ""},
        {{"quill", "--help"}, 0, "--version", ""},
        {{"quill", "-h", "--version"}, 0, "Usage:", ""},
        {{"quill", "--help-all"}, 1, "", "Unknown option 'help-all'"},
        {{"quill", "--server=x"}, 1, "", "Try 'quill --help'"},
        {{"quill", "-frobnicate", "-h"}, 1, "", "Unknown option 'frobnicate'"},
        {{"quill", "irc.example.org"}, 1, "", "Unexpected argument 'irc.example.org'"},
        {{"quill", "--", "-v"}, 1, "", "Unexpected argument '-v'"},
    };
    for (const Case& c : cases) {
        const CommandLineOutcome outcome = ParseCommandLine(c.args);
        const QString name = c.args.join(' ');
        EXPECT_EQ(outcome.exitCode, c.exitCode) << name.toStdString();
        EXPECT_TRUE(outcome.out.contains(c.out)) << name.toStdString();
        // Every string contains the empty one, so this comparison is what makes an empty entry
        // mean no output.
        EXPECT_EQ(outcome.out.isEmpty(), c.out.isEmpty()) << name.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.err)) << name.toStdString();
        EXPECT_EQ(outcome.err.isEmpty(), c.err.isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(ParseCommandLine({"quill", "--version"}).out, version);
}

TEST(CommandLine, OnlyHelpAndVersionAreAnsweredWithoutADisplay) {
    // Takes the strings by value, as argv needs writable characters that live through the call.
    const auto asks = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        return AsksForTextOnly(static_cast<int>(argv.size()), argv.data());
    };
    EXPECT_TRUE(asks({"quill", "--version"}));
    EXPECT_TRUE(asks({"quill", "-platform", "xcb", "-h"}));
    EXPECT_FALSE(asks({"quill"}));
    EXPECT_FALSE(asks({"quill", "-platform", "offscreen"}));
    EXPECT_FALSE(asks({"quill", "--", "--version"}));
}

}  // namespace
}  // namespace quill
