// The typed-command interpreter: how a line reads, without a window; and
// lines typed into the real input line, as the loopback server receives them
// and the tabs show them.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "services/ChatLog.h"
#include "ui/InputLineFixture.h"
#include "ui/Interpreter.h"

using namespace quill;

namespace {

using test::Q;

// Checks the interpreter at two levels. ReadTypedLine is called directly on a table of lines and
// its result compared field by field, with no window involved. The other tests type into a window
// built fresh for each test and compare four outcomes: bytes on the wire, text left in the input
// line, beeps, and lines added to the tabs. One parametrized body runs the big command table, and
// the separate tests after it cover states a row cannot describe, such as a full tab strip or a
// server that echoes. Where the wire matters, Connect() comes first: it drains the login lines, so
// the next Wire() holds just what the typed line caused.
class InterpreterTest : public test::CInputLineFixture {};

// ---- how a line reads, without a window ----

TEST(ReadTypedLineTest, EachLineReadsAsItsFormAndArgument) {
    using Kind = TypedLine::Kind;
    using End = CommandForm::End;

    struct ReadCase {
        const char16_t* line;
        Kind kind;
        // Null when no command row should match. The test then requires a null form and skips the
        // end comparison, so End::Blank in such rows is only a filler.
        const char16_t* word;  // the row's word, for a command
        // Needed beside the word because one word can have several forms: "/topic new" matches
        // "topic" with End::Blank, while "/topicx" matches "topic" with End::Anything.
        End end;               // and what follows it there
        const char16_t* text;
    };

    // With End::Anything the one character after the word is dropped whatever it is: "/awayhome"
    // loses the "h" and leaves "ome", and "/topicx" loses the "x" and leaves nothing. An unmatched
    // slash word has two possible fates: "/Info" is passed on raw, but "/vers bob" reads as
    // Nothing and its text is lost. The prefix matters as well, since "/ignore bob" is a command
    // while ".ignore bob" is a message that keeps its dot.
    const ReadCase cases[] = {
        {u"/awayhome", Kind::Command, u"away", End::Anything, u"ome"},
        {u"/msg bob hi there", Kind::Command, u"msg", End::Blank, u"bob hi there"},
        {u"/ignore", Kind::Command, u"ignore", End::BlankOrEnd, u""},
        {u"/Ignore bob", Kind::Command, u"ignore", End::BlankOrEnd, u"bob"},
        // Other words of these two letters go to the server.
        {u"/ignorebob", Kind::Raw, nullptr, End::Blank, u"ignorebob"},
        {u"/unignore", Kind::Raw, nullptr, End::Blank, u"unignore"},
        {u"/Info", Kind::Raw, nullptr, End::Blank, u"Info"},
        {u"/j", Kind::Nothing, nullptr, End::Blank, u""},
        {u"/vers bob", Kind::Nothing, nullptr, End::Blank, u""},
        {u"/topic ", Kind::Command, u"topic", End::Blank, u""},
        {u"/Topic new", Kind::Command, u"topic", End::Blank, u"new"},
        {u"/topicx", Kind::Command, u"topic", End::Anything, u""},
        {u",Ver bob", Kind::Command, u"ver", End::Blank, u"bob"},
        {u".VERSION bob", Kind::Nothing, nullptr, End::Blank, u""},
        {u".ignore bob", Kind::Message, nullptr, End::Blank, u".ignore bob"},
        {u"//x", Kind::Message, nullptr, End::Blank, u"/x"},
        // Only ASCII letters pick a row, in either case.
        {u"/\u00C4way", Kind::Raw, nullptr, End::Blank, u"\u00C4way"},
    };
    for (const ReadCase& c : cases) {
        // Names the typed line in a failure message, as all rows share one test body.
        SCOPED_TRACE(Q(c.line).toStdString());
        const TypedLine typed = ReadTypedLine(c.line);
        EXPECT_EQ(typed.kind, c.kind);
        EXPECT_EQ(typed.text, c.text);
        // Compares only whether both are null. It has to be an ASSERT: on a mismatch the word
        // comparison below could be handed a null c.word. A failure here ends the test, so the
        // rows after it are not run.
        ASSERT_EQ(typed.form != nullptr, c.word != nullptr);
        if (typed.form != nullptr) {
            EXPECT_EQ(typed.form->word, c.word);
            EXPECT_EQ(typed.form->end, c.end);
        }
    }
}

// ---- the command table, typed ----

struct TypedCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores, as GoogleTest requires.
    const char* label;
    const char16_t* tab;    // the current tab while typing; #c and Bob exist too
    const char16_t* input;  // typed, then Enter
    const char* wire;       // exactly what the server receives
    // Independent of beep: "/me waves" in the System tab is kept without a beep.
    bool kept;              // the text stays in the input line (else it is cleared)
    bool beep;
    const char16_t* shownIn;  // the one tab that gets a line, or nullptr
    // Searched for in the tab's last line. It must be set whenever shownIn is, because the search
    // is given this pointer unchecked.
    const char16_t* shown;    // part of that line's markup
    const char16_t* current;  // the current tab afterwards, nullptr for unchanged
    // Zero also when a query reuses a tab: "/query bob" finds the tab Bob despite the capital.
    int tabDelta;             // tabs opened (+) or closed (-)
};

// GoogleTest prints a failing parameter through this operator; without it the struct would appear
// as raw bytes. It must stay in the namespace of TypedCase to be found.
std::ostream& operator<<(std::ostream& out, const TypedCase& c) {
    return out << c.label;
}

// Names for the two neighbouring bool columns, kept then beep. Both are plain bools, so the
// compiler accepts them in the wrong order.
constexpr bool KEPT = true, CLEARED = false, BEEP = true, QUIET = false;

// Rows are positional and follow the field order of TypedCase. An "\x01" before ACTION ends its
// string literal because a hex escape takes in all hex digits that follow, and "A" and "C" are
// such digits; "\x01VERSION" needs no split, as "V" is not one. For "/part", a name that matches
// an open query tab closes that tab and sends nothing ("bob"), while an unmatched name gets a "#"
// and is sent ("chat" becomes "PART #chat").
const TypedCase kTyped[] = {
    {"MessageToChannel", u"#c", u"hello", "PRIVMSG #c :hello\r\n", CLEARED, QUIET, u"#c",
     u"<font color=\"blue\">me </font>", nullptr, 0},
    {"MessageEscapesMarkup", u"#c", u"a<b>", "PRIVMSG #c :a<b>\r\n", CLEARED, QUIET, u"#c",
     u")</font>: a&lt;b&gt;", nullptr, 0},
    {"MessageToQuery", u"Bob", u"hi", "PRIVMSG Bob :hi\r\n", CLEARED, QUIET, u"Bob",
     u")</font>: hi", nullptr, 0},
    {"MessageInSystemBeeps", u"System", u"hello", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"CommaJoin", u"#c", u",join chat", "JOIN #chat\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr,
     0},
    {"DotJoinCapital", u"#c", u".Join chat", "JOIN #chat\r\n", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"WordIsCaseSensitive", u"#c", u".JOIN chat", "", CLEARED, QUIET, nullptr, nullptr, nullptr, 0},
    {"ShortJoin", u"#c", u"/j chat", "JOIN #chat\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr,
     0},
    {"ShortJoinEmpty", u"#c", u"/j ", "", CLEARED, QUIET, nullptr, nullptr, nullptr, 0},
    {"JoinEmptyBeeps", u"#c", u"/join ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"JoinChannel", u"System", u"/join #x", "JOIN #x\r\n", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"Action", u"#c", u"/me waves",
     "PRIVMSG #c :\x01"
     "ACTION waves\x01\r\n",
     CLEARED, QUIET, u"#c", u":<font color=\"orange\">* waves</font>", nullptr, 0},
    {"ActionInSystemKeptSilently", u"System", u"/me waves", "", KEPT, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"ActionEmptyBeeps", u"#c", u"/me ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"MsgWithoutTextBeeps", u"#c", u"/msg bob", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"MsgWithBlankOnlyBeeps", u"#c", u"/msg bob ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"MsgWithoutTargetBeeps", u"#c", u"/msg  hi", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"MsgSendsAndShowsNothing", u"#c", u"/msg bob hi there", "PRIVMSG bob :hi there\r\n", CLEARED,
     QUIET, nullptr, nullptr, nullptr, 0},
    {"NoticeShownInSystem", u"System", u"/notice bob hi", "NOTICE bob :hi\r\n", CLEARED, QUIET,
     u"System", u"--> bob </font>", nullptr, 0},
    {"NoticeShownInChannel", u"#c", u"/notice bob hi", "NOTICE bob :hi\r\n", CLEARED, QUIET, u"#c",
     u"<font color=\"maroon\"> hi</font>", nullptr, 0},
    {"NoticeWithoutTextBeeps", u"#c", u"/notice bob", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"Nick", u"#c", u"/nick newme", "NICK newme\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr, 0},
    {"NickEmptyBeeps", u"#c", u"/nick ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"PartClosesQueryTab", u"#c", u"/part bob", "", CLEARED, QUIET, nullptr, nullptr, u"System",
     -1},
    {"PartNamePrefixed", u"#c", u"/part chat", "PART #chat\r\n", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"PartChannelWithoutTab", u"#c", u"/part #chat", "PART #chat\r\n", CLEARED, QUIET, nullptr,
     nullptr, nullptr, 0},
    {"PartEmptyBeeps", u"#c", u"/part ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"PartSystemRefused", u"#c", u"/part system", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"QueryChannelBeeps", u"#c", u"/query #x", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"QueryEmptyBeeps", u"#c", u"/query ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"QuerySystemRefused", u"#c", u"/query System", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"QueryReusesTab", u"#c", u"/query bob", "", CLEARED, QUIET, u"Bob",
     u"<font color=\"green\">* Now talking with bob</font>", u"Bob", 0},
    {"QueryOpensTab", u"System", u"/query ann", "", CLEARED, QUIET, u"ann",
     u"<font color=\"green\">* Now talking with ann</font>", u"ann", 1},
    {"TopicRequest", u"#c", u"/topic", "TOPIC #c\r\n", CLEARED, QUIET, u"#c",
     u"* Requesting channel topic", nullptr, 0},
    {"TopicSet", u"#c", u"/topic new", "TOPIC #c :new\r\n", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"TopicInSystemSendsNothing", u"System", u"/topic new", "", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"TopicEmptyBeeps", u"#c", u"/topic ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"VersionShort", u"#c", u"/ver bob", "PRIVMSG bob :\x01VERSION\x01\r\n", CLEARED, QUIET, u"#c",
     u"<font color=\"green\">* Asking bob for its client version</font>", nullptr, 0},
    {"VersionLong", u"System", u"/version bob", "PRIVMSG bob :\x01VERSION\x01\r\n", CLEARED, QUIET,
     u"System", u"* Asking bob for its client version", nullptr, 0},
    {"VersionEmptyBeeps", u"#c", u"/ver ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"Whois", u"#c", u"/whois bob", "WHOIS bob\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr, 0},
    {"WhoisEmptyBeeps", u"#c", u"/whois ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"AwaySkipsIndexFive", u"#c", u"/awayhome", "AWAY :ome\r\n", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"AwayAloneEndsAway", u"#c", u"/away", "AWAY\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr,
     0},
    {"AwayWithText", u"#c", u"/away lunch", "AWAY :lunch\r\n", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    {"RawLine", u"#c", u"/list", "list\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr, 0},
    {"RawKeepsCase", u"#c", u"/LIST #c", "LIST #c\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr,
     0},
    {"UnknownSlashWordGoesRaw", u"#c", u"/foo bar", "foo bar\r\n", CLEARED, QUIET, nullptr, nullptr,
     nullptr, 0},
    // "." and "," start a command only before a known command word.
    {"DotsAreText", u"#c", u"...so anyway", "PRIVMSG #c :...so anyway\r\n", CLEARED, QUIET, u"#c",
     u": ...so anyway", nullptr, 0},
    {"DotWordIsText", u"#c", u".net is fine", "PRIVMSG #c :.net is fine\r\n", CLEARED, QUIET, u"#c",
     u": .net is fine", nullptr, 0},
    {"CommaIsText", u"#c", u",yes", "PRIVMSG #c :,yes\r\n", CLEARED, QUIET, u"#c", u": ,yes",
     nullptr, 0},
    {"DotUnknownCommandIsText", u"#c", u".LIST #c", "PRIVMSG #c :.LIST #c\r\n", CLEARED, QUIET,
     u"#c", u": .LIST #c", nullptr, 0},
    {"DotKnownLetterOtherWordIsText", u"#c", u".mute", "PRIVMSG #c :.mute\r\n", CLEARED, QUIET,
     u"#c", u": .mute", nullptr, 0},
    {"DotAction", u"#c", u".me waves",
     "PRIVMSG #c :\x01"
     "ACTION waves\x01\r\n",
     CLEARED, QUIET, u"#c", u"* waves", nullptr, 0},
    {"DotShortJoin", u"#c", u".j chat", "JOIN #chat\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr,
     0},
    {"DoubleSlashSendsSlashText", u"#c", u"//etc is a folder", "PRIVMSG #c :/etc is a folder\r\n",
     CLEARED, QUIET, u"#c", u": /etc is a folder", nullptr, 0},
    {"DoubleSlashInSystemBeeps", u"System", u"//x", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"PrefixAloneSendsEmptyLine", u"#c", u"/", "\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr,
     0},
    {"UserMode", u"#c", u"/mode +i", "MODE me +i\r\n", CLEARED, QUIET, nullptr, nullptr, nullptr,
     0},
    {"UserModeEmptyBeeps", u"#c", u"/mode ", "", KEPT, BEEP, nullptr, nullptr, nullptr, 0},
    {"KnownLetterUnknownWord", u"#c", u"/mute", "", CLEARED, QUIET, nullptr, nullptr, nullptr, 0},
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class TypedCommandTest : public InterpreterTest, public ::testing::WithParamInterface<TypedCase> {};

// Runs once per row, each time with a new window and peer, so no row sees the tabs, beeps or input
// text of another. The baseline is taken after the tabs are set up and before typing, and
// everything below is measured against it.
TEST_P(TypedCommandTest, WireLineInputLineAndTabs) {
    const TypedCase& c = GetParam();
    Connect();
    Open(u"#c");
    Open(u"Bob");
    // Comes after both Open calls, since Open also selects the tab it adds.
    Tabs().SelectTabByName(c.tab);
    const auto before = Counts();
    const int tabsBefore = Tabs().Count();
    const WideString currentBefore = Tabs().GetCurrentTabName();

    Type(Q(c.input));

    EXPECT_EQ(Wire(), c.wire);
    EXPECT_EQ(Line()->text(), c.kept ? Q(c.input) : QString());
    EXPECT_EQ(beeps, c.beep ? 1 : 0);
    EXPECT_EQ(frame->VisualBellShown(), c.beep);  // every beep is seen too
    EXPECT_EQ(Tabs().Count(), tabsBefore + c.tabDelta);
    EXPECT_EQ(Tabs().GetCurrentTabName(),
              c.current != nullptr ? WideString(c.current) : currentBefore);
    // Walks the tabs as they are afterwards. A closed tab simply drops out, and a new one counts
    // from zero: "/query ann" opens "ann" with one line, so added is 1 - 0 = 1. The subtraction is
    // unsigned, so a tab that lost lines would give a huge number and fail as well.
    for (int i = 0; i < Tabs().Count(); ++i) {
        const WideString name = Tabs().GetTabName(i);
        const auto was = before.find(name);
        const size_t added = LineCount(name) - (was != before.end() ? was->second : 0);
        const bool target = c.shownIn != nullptr && name == c.shownIn;
        EXPECT_EQ(added, target ? 1u : 0u) << "tab " << Q(name).toStdString();
        if (target) {
            EXPECT_NE(LastLine(name).find(c.shown), std::u16string::npos)
                << Q(LastLine(name)).toStdString();
        }
    }
    // Whatever happened, the line was offered again.
    EXPECT_EQ(frame->LastMessages().back(), c.input);
}

// Without the name function the tests would be numbered; with it a row can be picked by label, as
// in Table/TypedCommandTest.WireLineInputLineAndTabs/Nick.
INSTANTIATE_TEST_SUITE_P(Table, TypedCommandTest, ::testing::ValuesIn(kTyped),
                         [](const ::testing::TestParamInfo<TypedCase>& param) {
                             return std::string(param.param.label);
                         });

// ---- rules around the table ----

TEST_F(InterpreterTest, TooManyTabsRefuseJoinAndQueryInRed) {
    Connect();
    // Starts at 1 because the System tab already takes one place; the loop adds MAX_TABS - 1 tabs
    // and fills the strip exactly.
    for (int i = 1; i < MAX_TABS; ++i) {
        Tabs().AddTab(u"#t" + WideFromAscii(std::to_string(i)));
    }
    // A tab other than System is current, so the red lines found in System below got there without
    // it being selected.
    Tabs().SelectTab(3);
    const size_t before = LineCount(u"System");
    for (const char16_t* input : {u"/join x", u"/query ann"}) {
        // A refused line stays in the input line; without this the second round would type onto it
        // and enter "/join x/query ann".
        Line()->clear();
        Type(Q(input));
        EXPECT_EQ(Wire(), "");
        EXPECT_EQ(Line()->text(), Q(input));
        EXPECT_EQ(Tabs().Count(), MAX_TABS);
    }
    // This refusal is reported by the red line alone, unlike the refusals in the table that beep.
    EXPECT_EQ(beeps, 0);
    std::vector<std::u16string> system;
    // Returning true continues to the next line, so the vector ends up with all of the tab's lines
    // in order.
    Tabs().Tab(0).view->Lines().Visit([&](const ChatLine& line) {
        system.push_back(line.text);
        return true;
    });
    // Must hold before the index size() - 2 below is used.
    ASSERT_EQ(system.size(), before + 2);
    // The join shows the name with its "#" added, "x" as "#x", whereas the query below keeps "ann"
    // as typed.
    EXPECT_EQ(system[system.size() - 2],
              u"<font color=\"red\">* Failed to join #x, too many channels created</font>");
    EXPECT_EQ(system.back(),
              u"<font color=\"red\">* Failed to join ann, too many channels created</font>");
}

TEST_F(InterpreterTest, WhileNotConnectedMessagesAreStillShownAndCleared) {
    // Connect() is left out on purpose here, so the session has no server; the echo in the tab
    // does not depend on one.
    Open(u"#c");
    Type("hello");
    EXPECT_EQ(Line()->text(), "");
    EXPECT_NE(LastLine(u"#c").find(u": hello"), std::u16string::npos);
    EXPECT_EQ(beeps, 0);
}

TEST_F(InterpreterTest, WithEchoMessageOwnLinesShowOnceWhenTheServerEchoesThem) {
    CLoginOptions login;
    login.cap.enabled = true;
    // Has to precede Connect(), which performs the login these options apply to.
    frame->Session().SetLoginOptions(login);
    Connect();
    // The server offers echo-message and enables it.
    frame->Session().SplitLines(":srv CAP * LS :echo-message\r\n");
    EXPECT_EQ(Wire(), "CAP REQ :echo-message\r\n");
    frame->Session().SplitLines(":srv CAP me ACK :echo-message\r\n");
    EXPECT_EQ(Wire(), "CAP END\r\n");
    ASSERT_TRUE(frame->Session().EchoesOwnMessages());
    // Its echoes come as from the server, parsed as the network side does.
    CIrcSession server;
    // This second session is never connected. Lines given to its SplitLines are parsed and reach
    // the frame's tabs as events, which is why the line counts below rise.
    server.Bind(frame->Target(), WM_IRCEVENT, 65001);
    RegisterWorkerHandlers(server);

    Open(u"#c");
    const size_t before = LineCount(u"#c");
    Type("hello");
    Type("/me waves");
    EXPECT_EQ(Wire(),
              "PRIVMSG #c :hello\r\nPRIVMSG #c :\x01"
              "ACTION waves\x01\r\n");
    EXPECT_EQ(LineCount(u"#c"), before);  // nothing until the server echoes it
    server.SplitLines(":me!u@h PRIVMSG #c :hello\r\n");
    EXPECT_EQ(LineCount(u"#c"), before + 1);
    EXPECT_NE(LastLine(u"#c").find(u": hello"), std::u16string::npos);
    server.SplitLines(
        ":me!u@h PRIVMSG #c :\x01"
        "ACTION waves\x01\r\n");
    EXPECT_EQ(LineCount(u"#c"), before + 2);
    EXPECT_NE(LastLine(u"#c").find(u"* waves"), std::u16string::npos);
    // The echo of a private message goes to its tab, not the System tab.
    Open(u"bob");
    // Taken after the tab is opened, so "bob" is already in the map. Comparing whole maps then
    // shows both that "bob" gained one line and that System and "#c" gained none.
    const std::map<std::u16string, size_t> counts = Counts();
    server.SplitLines(":me!u@h PRIVMSG bob :hi bob\r\n");
    std::map<std::u16string, size_t> expected = counts;
    ++expected[u"bob"];
    EXPECT_EQ(Counts(), expected);
}

TEST_F(InterpreterTest, NickBeforeTheWelcomeIsAlsoTheNextLoginNick) {
    Connect();
    Open(u"#c");
    Type("/nick newme");
    EXPECT_EQ(Wire(), "NICK newme\r\n");
    // Before the welcome the command changes three things: the wire, the stored preference and the
    // session's own nick.
    EXPECT_EQ(prefs.GetNick(), u"newme");
    EXPECT_EQ(frame->Session().CurrentNick(), "newme");

    frame->State().welcomeReceived = true;  // the server now decides the nick
    Type("/nick later");
    EXPECT_EQ(Wire(), "NICK later\r\n");
    // After the welcome the command is only sent; both local values still hold "newme", not
    // "later".
    EXPECT_EQ(prefs.GetNick(), u"newme");
    EXPECT_EQ(frame->Session().CurrentNick(), "newme");
    frame->State().welcomeReceived = false;
}

TEST_F(InterpreterTest, LoggedLinesGoToTheirTabsLogs) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    GlobalChatLog().SetFolder(folder.path().toStdU16String());
    // This is a copy, so switching Logging on has no effect until SetValues hands it back.
    PreferenceValues values = prefs.GetValues();
    values.Logging = 1;
    prefs.SetValues(values);
    Open(u"#c");
    Type("hello");
    Type("/me waves");
    Type("/notice bob hi");
    Type("/ver bob");
    // From here the current tab is System. The notice typed in it must leave no trace in the log
    // of "ann" nor create a log for System, as checked at the end.
    Tabs().SelectTab(0);
    Type("/notice ann in system");
    Type("/query ann");

    // Opened in binary so that "\r\n" is compared as stored. A missing log reads as an empty
    // string, so a check that something is absent means little unless another check finds text in
    // the same log.
    auto read = [](const WideString& name) {
        std::ifstream in(GlobalChatLog().LogFilePath(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string channel = read(u"#c");
    // The checks stop at "(" and resume at ")", leaving whatever the log writes between the
    // parentheses uncompared.
    EXPECT_NE(channel.find("me ("), std::string::npos);
    EXPECT_NE(channel.find("): hello\r\n"), std::string::npos);
    EXPECT_NE(channel.find("): * waves\r\n"), std::string::npos);
    EXPECT_NE(channel.find("--> bob ("), std::string::npos);
    EXPECT_NE(channel.find("): hi\r\n"), std::string::npos);
    EXPECT_EQ(channel.find("Asking"), std::string::npos);  // that goes to the target's log
    EXPECT_NE(read(u"bob").find("* Asking bob for its client version"), std::string::npos);
    const std::string query = read(u"ann");
    EXPECT_NE(query.find("* Now talking with ann"), std::string::npos);
    EXPECT_EQ(query.find("in system"), std::string::npos);
    EXPECT_FALSE(std::ifstream(GlobalChatLog().LogFilePath(u"System")).good());
}

TEST_F(InterpreterTest, LineBreaksInsideALineAreRefused) {
    Connect();
    Open(u"#c");
    const size_t shown = LineCount(u"#c");
    // Two ways in are covered: a line given straight to the interpreter, and one placed in the
    // input line and entered. Each must beep once, which makes the two beeps counted below.
    frame->ExecuteInput(u"hi\r\nQUIT :bye");
    frame->InsertText(u"/msg bob x\nQUIT");
    QTest::keyClick(Line(), Qt::Key_Return);
    // Nothing at all is sent, not even the part ahead of the break.
    EXPECT_EQ(Wire(), "");
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(LineCount(u"#c"), shown);
    // The refused text stays with its break intact, neither cut nor joined into one line.
    EXPECT_EQ(Line()->text().toStdU16String(), u"/msg bob x\nQUIT");
}

}  // namespace
