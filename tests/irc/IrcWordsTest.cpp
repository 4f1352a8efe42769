// The word table's rules, as the parser, the worker's handlers and the event
// run rely on them.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string_view>

#include "irc/IrcWords.h"

using namespace quill;

namespace {

bool IsCommandWord(std::string_view word) {
    bool letters = !word.empty();
    for (const char c : word) {
        letters = letters && std::isupper(static_cast<unsigned char>(c));
    }
    const bool numeric = word.size() == 3 && std::isdigit(static_cast<unsigned char>(word[0])) &&
                         std::isdigit(static_cast<unsigned char>(word[1])) &&
                         std::isdigit(static_cast<unsigned char>(word[2]));
    return letters || numeric;
}

TEST(IrcWords, EachWordOnceAsServersSendIt) {
    std::set<std::string_view> seen;
    for (const IrcWord& row : IrcWords()) {
        EXPECT_TRUE(seen.insert(row.word).second) << row.word << " twice";
        EXPECT_TRUE(IsCommandWord(row.word)) << row.word;
        EXPECT_EQ(FindIrcWord(row.word), &row) << row.word;
    }
    // Words compare exactly, whole.
    for (const std::string_view other : {"privmsg", "PRIVMS", "PRIVMSGX", "", "37", "3720"}) {
        EXPECT_EQ(FindIrcWord(other), nullptr) << other;
    }
}

TEST(IrcWords, EveryWordDoesSomethingAndNamesARealEvent) {
    for (const IrcWord& row : IrcWords()) {
        const bool event = row.event != NO_EVENT;
        const bool consumed = (row.flags & WORD_CONSUMED) != 0;
        // A row that does nothing is a word the parser does not know.
        EXPECT_TRUE(event || consumed || row.step != WordStep::None) << row.word;
        if (event) {
            EXPECT_GE(row.event, 0) << row.word;
            EXPECT_LE(row.event, IRC_EVENT_CODE_MAX) << row.word;
        }
        EXPECT_FALSE(consumed && event) << row.word;
        if ((row.flags & WORD_WINDOW_IGNORES) != 0) {
            EXPECT_TRUE(event) << row.word;
        }
    }
}

// A run waits while the next lines are parsed: what a word of a run delivers
// must not depend on the record as its own line left it.
TEST(IrcWords, OnlyWordsThatTrackNothingWaitInRuns) {
    for (const IrcWord& row : IrcWords()) {
        if ((row.flags & WORD_IN_RUNS) != 0) {
            EXPECT_NE(row.event, NO_EVENT) << row.word;
            EXPECT_TRUE(row.step == WordStep::None || row.step == WordStep::Message) << row.word;
        }
        // An event waits or not whichever word delivered it.
        if (row.event != NO_EVENT) {
            EXPECT_EQ(IsRunEvent(row.event), (row.flags & WORD_IN_RUNS) != 0) << row.word;
        }
    }
    // The events the parser delivers from its steps and its status lines go alone.
    for (const int32_t code : {EV_MODE, EV_QUIT, EV_STATUS_TEXT, EV_STATUS_GOOD}) {
        EXPECT_FALSE(IsRunEvent(code)) << code;
    }
    EXPECT_FALSE(IsRunEvent(-1));
    EXPECT_FALSE(IsRunEvent(IRC_EVENT_CODE_MAX + 1));
}

}  // namespace
