// Ignore masks: how typed masks are completed, how "*" and "?" match, and the
// server's case mapping.

#include <gtest/gtest.h>

#include "base/CodePage.h"
#include "irc/IgnoreList.h"

using namespace quill;

TEST(IgnoreMask, TypedMasksAreCompleted) {
    struct Case {
        const char16_t* typed;
        const char16_t* completed;  // empty: no mask
    };
    const Case cases[] = {
        {u"bob", u"bob!*@*"},
        {u" bob ", u"bob!*@*"},
        {u"bob!u", u"bob!u@*"},
        {u"u@host.example", u"*!u@host.example"},
        {u"*!*@*.example", u"*!*@*.example"},
        {u"bob!@", u"bob!*@*"},
        {u"", u""},
        {u"bo b", u""},
        {u"bob\x01", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompleteIgnoreMask(c.typed), WideString(c.completed)) << WideToUtf8(c.typed);
    }
}

TEST(IgnoreMask, StarAndQuestionMarkInTheServersCaseMapping) {
    struct Case {
        const char16_t* mask;
        const char16_t* subject;
        CaseMapping mapping;
        bool matches;
    };
    const Case cases[] = {
        {u"bob!*@*", u"bob!u@h", CaseMapping::Rfc1459, true},
        {u"bob!*@*", u"BOB!u@h", CaseMapping::Ascii, true},
        {u"bob!*@*", u"bobby!u@h", CaseMapping::Rfc1459, false},
        {u"b?b!*@*", u"bab!u@h", CaseMapping::Rfc1459, true},
        {u"b?b!*@*", u"bb!u@h", CaseMapping::Rfc1459, false},
        {u"*!*@*.evil.example", u"x!y@a.evil.example", CaseMapping::Rfc1459, true},
        {u"*!*@*.evil.example", u"x!y@evil.example", CaseMapping::Rfc1459, false},
        {u"*a*b*c!*@*", u"xaxxbxxxc!u@h", CaseMapping::Rfc1459, true},
        {u"*a*b*c!*@*", u"xaxxbxxx!u@h", CaseMapping::Rfc1459, false},
        // rfc1459 folds "[]\~" to "{}|^", strict-rfc1459 leaves "~", ascii none.
        {u"[x]\\!*@*", u"{x}|!u@h", CaseMapping::Rfc1459, true},
        {u"[x]\\!*@*", u"{x}|!u@h", CaseMapping::Ascii, false},
        {u"a~!*@*", u"a^!u@h", CaseMapping::Rfc1459, true},
        {u"a~!*@*", u"a^!u@h", CaseMapping::StrictRfc1459, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesIgnoreMask(c.mask, c.subject, c.mapping), c.matches)
            << WideToUtf8(c.mask) << " " << WideToUtf8(c.subject);
    }
}

TEST(IgnoreMask, CaseMappingFromTheServersSupportReply) {
    EXPECT_EQ(CaseMappingOfSupport(u"me CHANTYPES=# CASEMAPPING=ascii :are supported",
                                   CaseMapping::Rfc1459),
              CaseMapping::Ascii);
    EXPECT_EQ(CaseMappingOfSupport(u"me CASEMAPPING=strict-rfc1459 :are", CaseMapping::Ascii),
              CaseMapping::StrictRfc1459);
    // Only the tokens count, not the trailing text; without one the mapping stays.
    EXPECT_EQ(CaseMappingOfSupport(u"me NICKLEN=9 :CASEMAPPING=ascii", CaseMapping::Rfc1459),
              CaseMapping::Rfc1459);
    // A mapping Quill does not know folds no more than ascii: "[" and "{" stay two nicks.
    EXPECT_EQ(CaseMappingOfSupport(u"me CASEMAPPING=rfc7613 :are", CaseMapping::Rfc1459),
              CaseMapping::Ascii);
}

TEST(IgnoreList, AddRemoveAndMatchASender) {
    CIgnoreList list;
    EXPECT_FALSE(list.Matches(u"bob", u"u", u"h"));
    EXPECT_TRUE(list.Add(u"Bob"));
    EXPECT_FALSE(list.Add(u"bob!*@*"));  // the same mask in the server's case
    EXPECT_FALSE(list.Add(u"two words"));
    EXPECT_TRUE(list.Add(u"*!*@spam.example"));
    EXPECT_EQ(list.Masks(), (std::vector<WideString>{u"Bob!*@*", u"*!*@spam.example"}));
    EXPECT_TRUE(list.Matches(u"BOB", u"x", u"y"));
    EXPECT_TRUE(list.Matches(u"carol", u"c", u"spam.example"));
    EXPECT_FALSE(list.Matches(u"carol", u"c", u"ham.example"));
    // Without a host from the server only a "*" there matches.
    EXPECT_FALSE(list.Matches(u"carol", u"", u""));
    EXPECT_TRUE(list.Remove(u"bob"));
    EXPECT_FALSE(list.Remove(u"bob"));
    EXPECT_FALSE(list.Matches(u"bob", u"u", u"h"));
    list.SetMasks({u"a", u"A", u"", u"b!c@d"});
    EXPECT_EQ(list.Masks(), (std::vector<WideString>{u"a!*@*", u"b!c@d"}));
}
