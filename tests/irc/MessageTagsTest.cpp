/*
 * Checks CMessageTags and ParseServerTime on fixed inputs, with no session or socket involved.
 * Each TagCase pairs a raw line with the remainder expected after its tags and with the lookups to
 * try; the one parameterized test splits a writable copy, checks the remainder, then the tags.
 * Timestamps have a plain test, as they need no line around them.
 */
#include "irc/MessageTags.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace quill;

namespace {

struct TagCase {
    const char* label;
    std::string line;
    std::optional<std::string> rest;                         // nullopt: the line is dropped
    std::map<std::string, std::optional<std::string>> tags;  // nullopt: not found
};

// gtest finds this by argument-dependent lookup, so a failing case prints its label.
void PrintTo(const TagCase& c, std::ostream* out) {
    *out << c.label;
}

class TagParse : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagParse, SplitsTheLine) {
    const TagCase& c = GetParam();
    // Split takes a writable char*, and a vector adds no terminator, so the NUL is pushed by hand.
    std::vector<char> buffer(c.line.begin(), c.line.end());
    buffer.push_back('\0');
    CMessageTags tags;
    const char* rest = tags.Split(buffer.data());
    if (!c.rest) {
        EXPECT_EQ(rest, nullptr);
        return;
    }
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::string(rest), *c.rest);
    EXPECT_EQ(tags.Empty(), c.tags.empty());
    for (const auto& [key, value] : c.tags) {
        const char* found = tags.Find(key.c_str());
        if (!value) {
            EXPECT_EQ(found, nullptr) << key;
        } else {
            // ASSERT, because building a std::string from nullptr is undefined.
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(std::string(found), *value) << key;
        }
    }
}

const std::string kLongTags = "@a=" + std::string(MAX_TAG_BYTES - 4, 'x');  // with its space: 8191

// In Escapes, \q loses just its backslash, and the lone backslash that ends c is dropped.
// LongestTags is 3 + 8187 bytes plus the space, 8191 in all; the extra y of OversizeTags makes it
// 8192, and the line is dropped.
INSTANTIATE_TEST_SUITE_P(
    MessageTags, TagParse,
    ::testing::Values(TagCase{"NoTags", ":n!u@h PRIVMSG #c :hi", ":n!u@h PRIVMSG #c :hi", {}},
                      TagCase{"ServerTime",
                              "@time=2026-12-18T19:48:24.120Z :n!u@h PRIVMSG #c :hi there",
                              ":n!u@h PRIVMSG #c :hi there",
                              {{"time", "2026-12-18T19:48:24.120Z"}, {"msgid", std::nullopt}}},
                      TagCase{"Escapes",
                              R"(@a=x\:y\sz\\w\r\n;b=\q;c=end\ PING :x)",
                              "PING :x",
                              {{"a", "x;y z\\w\r\n"}, {"b", "q"}, {"c", "end"}}},
                      TagCase{"EmptyAndMissingValues",
                              "@a=;b;+example.com/c=1 :s 001 me :hi",
                              ":s 001 me :hi",
                              {{"a", ""}, {"b", ""}, {"+example.com/c", "1"}, {"c", std::nullopt}}},
                      TagCase{"KeyIsNotAPrefixOfAnother",
                              "@timezone=1;time=2;ti CMD x",
                              "CMD x",
                              {{"time", "2"}, {"timezone", "1"}, {"ti", ""}, {"t", std::nullopt}}},
                      TagCase{"EmptyTagsBetweenSemicolons", "@;a=1;; CMD", "CMD", {{"a", "1"}}},
                      TagCase{"SpacesBeforeTheRest", "@a=1   :s CMD", ":s CMD", {{"a", "1"}}},
                      TagCase{"TagsWithNoCommand", "@a=b", std::nullopt, {}},
                      TagCase{"TagsAndSpacesOnly", "@a=b   ", std::nullopt, {}},
                      TagCase{"LongestTags",
                              kLongTags + " CMD",
                              "CMD",
                              {{"a", std::string(MAX_TAG_BYTES - 4, 'x')}}},
                      TagCase{"OversizeTags", kLongTags + "y CMD", std::nullopt, {}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(ServerTime, ReadsTheUtcFormOnly) {
    std::time_t t = 0;
    ASSERT_TRUE(ParseServerTime("2026-12-18T19:48:24.123Z", t));
    // 20805 days of 86400 seconds, plus 71304 for 19:48:24; the fraction is dropped.
    EXPECT_EQ(t, 1797623304);
    ASSERT_TRUE(ParseServerTime("1970-01-01T00:01:00Z", t));
    EXPECT_EQ(t, 60);
    // No final Z, a space for the T, month 13, a dot without digits, an offset, a non-digit in the
    // year, text after the Z.
    for (const char* bad :
         {"", "2026-12-18T19:48:24", "2026-12-18 19:48:24Z", "2026-13-18T19:48:24Z",
          "2026-12-18T19:48:24.Z", "2026-12-18T19:48:24+01:00", "x026-12-18T19:48:24Z",
          "2026-12-18T19:48:24.5Zjunk"}) {
        EXPECT_FALSE(ParseServerTime(bad, t)) << bad;
    }
    // Find gives nullptr for an absent tag, so its result can be passed on unchecked.
    EXPECT_FALSE(ParseServerTime(nullptr, t));
}

}  // namespace
