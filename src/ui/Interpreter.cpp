#include "ui/Interpreter.h"

#include <QTimer>
#include <algorithm>
#include <optional>
#include <string>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

namespace quill {

namespace {

constexpr size_t WORK_LIMIT = 511;  // characters the interpreter takes of any line

// The green line the version command shows before its request leaves.
constexpr char16_t kVersionRequestText[] = u"* Asking %s for its client version";

// A word no row matches goes to the server as it stands when no row starts
// with its letter, or when the letter is one of these (/info, /userhost);
// after the letter of any other row nothing happens.
constexpr WideStringView kRawCommandLetters = u"iu";

// The text from index i; a position beyond the end gives the empty text.
WideStringView From(WideStringView line, size_t i) {
    return i < line.size() ? line.substr(i) : WideStringView();
}

// "list", in any letter case, alone or with its arguments.
bool IsListCommand(WideStringView raw) {
    return raw.size() >= 4 && EqualsIgnoreCase(raw.substr(0, 4), u"list") &&
           (raw.size() == 4 || raw[4] == u' ');
}

bool IsCommandPrefix(char16_t c) {
    return c == u'/' || c == u',' || c == u'.';
}

// The letter a row's word starts with, in either case.
bool IsFormLetter(char16_t letter, char16_t first) {
    return letter == first || (first >= u'a' && first <= u'z' && letter == first - u'a' + u'A');
}

}  // namespace

// One run of the interpreter over one line, on the UI thread.
class CInterpreter {
public:
    explicit CInterpreter(CMainFrame& frame)
        : frame_(frame),
          tabs_(frame.Tabs()),
          session_(frame.Session()),
          codePage_(frame.Prefs().GetCodePage()),
          nick_(frame.Prefs().GetNick()) {}

    LineOutcome Run(WideStringView input) {
        // The work copy: the text up to a NUL, at most WORK_LIMIT characters.
        const size_t nul = input.find(u'\0');
        const WideString line(CutText(input.substr(0, nul), WORK_LIMIT));
        if (line.empty()) {
            return LineOutcome::Keep;
        }
        tab_ = tabs_.GetCurrentTabName();
        if (tab_.empty()) {
            return LineOutcome::Keep;
        }
        // A line break would end the IRC line early and start another command
        // with the rest: such a line is refused as a whole.
        if (line.find_first_of(u"\r\n") != WideString::npos) {
            return LineOutcome::Beep;
        }
        const TypedLine typed = ReadTypedLine(line);
        switch (typed.kind) {
            case TypedLine::Kind::Message:
                return Say(typed.text);
            case TypedLine::Kind::Raw:
                return Raw(typed.text);
            case TypedLine::Kind::Command:
                return RunCommand(*typed.form, typed.text);
            case TypedLine::Kind::Nothing:
                break;
        }
        return LineOutcome::Clear;
    }

    // ---- the handlers of the table's rows ----

    LineOutcome Away(const WideString& a) {
        session_.SendAway(ServerText(a).c_str());
        return LineOutcome::Clear;
    }

    LineOutcome Join(const WideString& a) {
        if (a.empty()) {
            return LineOutcome::Clear;  // "/j " alone: nothing to join
        }
        const WideString channel = a.front() == u'#' ? a : u"#" + a;
        if (tabs_.Count() >= MAX_TABS) {
            TooManyTabs(channel);
            return LineOutcome::Keep;
        }
        // The tab opens when the server confirms the join.
        session_.SendJoin(ServerText(channel).c_str());
        return LineOutcome::Clear;
    }

    LineOutcome UserMode(const WideString& a) {
        session_.SendUserMode(ServerText(a).c_str());
        return LineOutcome::Clear;
    }

    LineOutcome Action(const WideString& a) {
        const std::string request =
            "\x01"
            "ACTION " +
            ServerText(a) + "\x01";
        session_.SendPrivmsg(ServerText(tab_).c_str(), request.c_str());
        if (session_.EchoesOwnMessages() && session_.IsConnected()) {
            return LineOutcome::Clear;
        }
        const WideString shown = u"* " + a;
        tabs_.AppendToTab(tab_, FormatActionTextLine(nick_, shown));
        Log(tab_, FormatLogMessage(nick_, shown));
        return LineOutcome::Clear;
    }

    LineOutcome Message(const WideString& a) {
        const Target target = *SplitTarget(a);
        session_.SendPrivmsg(ServerText(target.name).c_str(), ServerText(target.text).c_str());
        return LineOutcome::Clear;
    }

    LineOutcome Notice(const WideString& a) {
        const Target target = *SplitTarget(a);
        session_.SendNotice(ServerText(target.name).c_str(), ServerText(target.text).c_str());
        // Shown without its codes, as received notices are.
        tabs_.AppendToTab(tab_,
                          FormatNoticeLine(target.name, StripFormattingCodes(target.text), true));
        Log(tab_, FormatLogNotice(target.name, target.text, true));
        return LineOutcome::Clear;
    }

    LineOutcome Nick(const WideString& a) {
        session_.SendNick(ServerText(a).c_str());
        if (!frame_.State().welcomeReceived) {
            // No nick accepted on this connection yet: the next login uses this one.
            frame_.Prefs().SetNick(a);
            session_.SetNick(ServerText(a).c_str());
        }
        return LineOutcome::Clear;
    }

    LineOutcome Part(const WideString& a) {
        if (EqualsIgnoreCase(a, SYSTEM_TAB)) {
            return LineOutcome::Beep;  // the System tab is never closed
        }
        if (a.front() == u'#') {
            session_.SendPart(ServerText(a).c_str());
        } else if (tabs_.FindTab(a) >= 0) {
            // A query tab: closed here, nothing to tell the server.
            tabs_.RemoveTab(a);
            tabs_.SelectTabByName(SYSTEM_TAB);
        } else {
            session_.SendPart(ServerText(u"#" + a).c_str());
        }
        return LineOutcome::Clear;
    }

    LineOutcome Query(const WideString& a) {
        if (a.front() == u'#' || EqualsIgnoreCase(a, SYSTEM_TAB)) {
            return LineOutcome::Beep;
        }
        if (tabs_.Count() >= MAX_TABS) {
            TooManyTabs(a);
            return LineOutcome::Keep;
        }
        tabs_.AddTab(a);  // an existing tab is reused
        tabs_.SelectTabByName(a);
        frame_.ShowStatusLine(a, FormatText(LoadString(IDS_NOW_TALKING_WITH), {a}));
        return LineOutcome::Clear;
    }

    LineOutcome SetTopic(const WideString& a) {
        session_.SendTopic(ServerText(tab_).c_str(), ServerText(a).c_str());
        return LineOutcome::Clear;
    }

    LineOutcome RequestTopic(const WideString&) {
        tabs_.RequestCurrentTopic();
        return LineOutcome::Clear;
    }

    LineOutcome Version(const WideString& a) {
        const WideString text = FormatText(kVersionRequestText, {a});
        tabs_.AppendToTab(tab_, FormatGreenLine(text));
        session_.SendPrivmsg(ServerText(a).c_str(), "\x01VERSION\x01");
        Log(a, text);  // the target's log: the reply is about it
        return LineOutcome::Clear;
    }

    LineOutcome Whois(const WideString& a) {
        session_.SendWhois(ServerText(a).c_str());
        return LineOutcome::Clear;
    }

    LineOutcome Ignore(const WideString& a) {
        if (a.empty()) {
            frame_.ShowIgnoreList();
            return LineOutcome::Clear;
        }
        return frame_.IgnoreCommand(a) ? LineOutcome::Clear : LineOutcome::Keep;
    }

    LineOutcome Unignore(const WideString& a) {
        return frame_.UnignoreCommand(a) ? LineOutcome::Clear : LineOutcome::Keep;
    }

    // The typed commands (below).
    static const CommandForm kCommands[];

private:
    using End = CommandForm::End;
    using Needs = CommandForm::Needs;
    using InSystem = CommandForm::InSystem;

    struct Target {
        WideString name;
        WideString text;
    };

    // "target text": nothing when either part is missing.
    static std::optional<Target> SplitTarget(WideStringView argument) {
        const size_t blank = argument.find(u' ');
        if (blank == WideString::npos || blank == 0 || blank + 1 >= argument.size()) {
            return std::nullopt;
        }
        return Target{WideString(argument.substr(0, blank)),
                      WideString(argument.substr(blank + 1))};
    }

    std::string ServerText(WideStringView text) const { return Narrow(codePage_, text); }

    void Log(const WideString& name, const WideString& text) const { frame_.LogLine(name, text); }

    void TooManyTabs(const WideString& name) {
        tabs_.AppendToTab(SYSTEM_TAB,
                          FormatRedLine(FormatText(LoadString(IDS_TOO_MANY_CHANNELS), {name})));
    }

    LineOutcome Say(const WideString& text) {
        if (IsSystemTab(tab_)) {
            return LineOutcome::Beep;
        }
        session_.SendPrivmsg(ServerText(tab_).c_str(), ServerText(text).c_str());
        if (session_.EchoesOwnMessages() && session_.IsConnected()) {
            return LineOutcome::Clear;  // shown and logged when the server echoes it
        }
        Log(tab_, FormatLogMessage(nick_, text));
        tabs_.AppendToTab(
            tab_, FormatMessageLine(nick_, ConvertFormattingCodes(EscapeMarkup(text)), nick_));
        return LineOutcome::Clear;
    }

    LineOutcome Raw(const WideString& raw) {
        session_.SendRaw(ServerText(raw).c_str());
        if (IsListCommand(raw)) {
            // The list opens once the line is done, and shows the entries as they come.
            QTimer::singleShot(0, &frame_, [frame = &frame_] { frame->ShowChannelList(false); });
        }
        return LineOutcome::Clear;
    }

    // What the row asks of the argument and of the tab comes before its handler.
    LineOutcome RunCommand(const CommandForm& form, const WideString& argument) {
        switch (form.needs) {
            case Needs::Nothing:
                break;
            case Needs::Argument:
                if (argument.empty()) {
                    return LineOutcome::Beep;
                }
                break;
            case Needs::TargetAndText:
                if (!SplitTarget(argument)) {
                    return LineOutcome::Beep;
                }
                break;
        }
        if (form.inSystem != InSystem::Runs && IsSystemTab(tab_)) {
            return form.inSystem == InSystem::Keeps ? LineOutcome::Keep : LineOutcome::Clear;
        }
        return (this->*form.run)(argument);
    }

    CMainFrame& frame_;
    CTabBar& tabs_;
    CIrcSession& session_;
    uint32_t codePage_;
    WideString nick_;
    WideString tab_;
};

// The typed commands. The first row that matches a line is its command: a
// word's form with a blank comes before its form that takes anything.
const CommandForm CInterpreter::kCommands[] = {
    {u"away", End::Anything, true, Needs::Nothing, InSystem::Runs, &CInterpreter::Away},
    {u"ignore", End::BlankOrEnd, false, Needs::Nothing, InSystem::Runs, &CInterpreter::Ignore},
    {u"unignore", End::Blank, false, Needs::Nothing, InSystem::Runs, &CInterpreter::Unignore},
    {u"j", End::Blank, true, Needs::Nothing, InSystem::Runs, &CInterpreter::Join},
    {u"join", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::Join},
    {u"mode", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::UserMode},
    {u"me", End::Blank, true, Needs::Argument, InSystem::Keeps, &CInterpreter::Action},
    {u"msg", End::Blank, true, Needs::TargetAndText, InSystem::Runs, &CInterpreter::Message},
    {u"notice", End::Blank, true, Needs::TargetAndText, InSystem::Runs, &CInterpreter::Notice},
    {u"nick", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::Nick},
    {u"part", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::Part},
    {u"query", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::Query},
    {u"topic", End::Blank, true, Needs::Argument, InSystem::Clears, &CInterpreter::SetTopic},
    {u"topic", End::Anything, true, Needs::Nothing, InSystem::Runs, &CInterpreter::RequestTopic},
    {u"ver", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::Version},
    {u"version", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::Version},
    {u"whois", End::Blank, true, Needs::Argument, InSystem::Runs, &CInterpreter::Whois},
};

namespace {

// The letter at index 1 picks the rows; the rest of the word is compared
// case-sensitively from index 2.
bool FormMatches(const CommandForm& form, char16_t letter, WideStringView rest) {
    const WideStringView tail = form.word.substr(1);
    if (!IsFormLetter(letter, form.word.front()) || !rest.starts_with(tail)) {
        return false;
    }
    const WideStringView after = rest.substr(tail.size());
    switch (form.end) {
        case CommandForm::End::Blank:
            return after.starts_with(u' ');
        case CommandForm::End::Anything:
            return true;
        case CommandForm::End::BlankOrEnd:
            return after.empty() || after.front() == u' ';
    }
    return false;
}

// "." and "," also start ordinary sentences ("...so anyway", ".net", ",yes"):
// with them a line is a command only when the word after the prefix names one.
bool NamesKnownCommand(WideStringView line) {
    const WideStringView rest = From(line, 1);
    const WideStringView word = rest.substr(0, rest.find(u' '));
    for (const CommandForm& form : CInterpreter::kCommands) {
        if (form.afterDot && EqualsIgnoreCase(word, form.word)) {
            return true;
        }
    }
    return false;
}

}  // namespace

TypedLine ReadTypedLine(WideStringView line) {
    using Kind = TypedLine::Kind;
    if (line.empty() || !IsCommandPrefix(line[0])) {
        return {Kind::Message, nullptr, WideString(line)};
    }
    if (line[0] == u'/' && line.size() > 1 && line[1] == u'/') {
        return {Kind::Message, nullptr, WideString(line.substr(1))};  // "//" sends "/..."
    }
    if (line[0] != u'/' && !NamesKnownCommand(line)) {
        return {Kind::Message, nullptr, WideString(line)};
    }
    const char16_t letter = line.size() > 1 ? line[1] : u'\0';
    const WideStringView rest = From(line, 2);
    bool knownLetter = false;
    for (const CommandForm& form : CInterpreter::kCommands) {
        if (FormMatches(form, letter, rest)) {
            // The argument starts after the prefix, the word and one character.
            return {Kind::Command, &form, WideString(From(line, form.word.size() + 2))};
        }
        knownLetter = knownLetter || IsFormLetter(letter, form.word.front());
    }
    const bool rawLetter =
        std::any_of(kRawCommandLetters.begin(), kRawCommandLetters.end(),
                    [letter](char16_t raw) { return IsFormLetter(letter, raw); });
    if (knownLetter && !rawLetter) {
        return {Kind::Nothing, nullptr, WideString()};
    }
    return {Kind::Raw, nullptr, WideString(From(line, 1))};
}

LineOutcome RunTypedLine(CMainFrame& frame, WideStringView line) {
    return CInterpreter(frame).Run(line);
}

}  // namespace quill
