// Line framing, parsing and the built-in steps that run before a line's handler.

#include <array>
#include <cctype>
#include <cstring>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/IrcWords.h"
#include "irc/ServerNames.h"

namespace quill {

namespace {

char* SkipColon(char* s) {
    return s != nullptr && *s == ':' ? s + 1 : s;
}

bool Is(const char* command, const char* word) {
    return std::strcmp(command, word) == 0;
}

// The channel a JOIN or PART names: its first parameter, without the ":" of
// a trailing one.
std::string_view FirstChannel(const char* params) {
    std::string_view p(params);
    if (!p.empty() && p.front() == ':') {
        p.remove_prefix(1);
    }
    return p.substr(0, p.find(' '));
}

bool IsNumericReply(const char* command) {
    return std::strlen(command) == 3 && std::isdigit(static_cast<unsigned char>(command[0])) &&
           std::isdigit(static_cast<unsigned char>(command[1])) &&
           std::isdigit(static_cast<unsigned char>(command[2]));
}

// The parameters of a reply after its first one (the user's own nick), with
// the ":" that starts the trailing parameter taken out, in place; null when
// nothing follows the nick.
char* ReplyParameters(char* params) {
    char* text = std::strchr(params, ' ');
    if (text == nullptr) {
        return nullptr;
    }
    ++text;
    char* colon = *text == ':' ? text : std::strstr(text, " :");
    if (colon != nullptr) {
        colon += *colon == ':' ? 0 : 1;
        std::memmove(colon, colon + 1, std::strlen(colon + 1) + 1);
    }
    return *text != '\0' ? text : nullptr;
}

// The row of the line's command word (null for a word the table does not
// have), and whether parameters follow the word.
const IrcWord* CommandRow(const char* line, bool& hasParameters) {
    if (*line == ':') {
        line = std::strchr(line, ' ');
        if (line == nullptr) {
            hasParameters = false;
            return nullptr;
        }
        ++line;
    }
    const char* space = std::strchr(line, ' ');
    hasParameters = space != nullptr;
    return FindIrcWord(space != nullptr ? std::string_view(line, static_cast<size_t>(space - line))
                                        : std::string_view(line));
}

}  // namespace

void CIrcSession::RegisterHandler(const char* command, IrcCommandHandler handler) {
    handlers_.push_back(IrcHandlerEntry{command != nullptr ? command : "", std::move(handler)});
    // A word registered twice keeps going to its first handler.
    const auto [entry, added] =
        handlerIndex_.try_emplace(handlers_.back().command, handlers_.size() - 1);
    if (const IrcWord* row = FindIrcWord(entry->first); row != nullptr && added) {
        rowHandlers_[static_cast<size_t>(row - IrcWords().data())] = entry->second;
    }
}

bool CIrcSession::DispatchCommand(const char* command, char* params, CIrcMessage* message) {
    const auto found = handlerIndex_.find(std::string_view(command));
    if (found == handlerIndex_.end()) {
        return false;
    }
    handlers_[found->second].handler(params, message, *this);
    return true;
}

void CIrcSession::SplitLines(std::string_view batch) {
    // Copy in pieces that fit behind the held-back tail, as reads would arrive.
    while (!batch.empty()) {
        const size_t room = RECEIVE_BUFFER_SIZE - 1 - held_;
        const size_t n = batch.size() < room ? batch.size() : room;
        std::memcpy(receive_ + held_, batch.data(), n);
        batch.remove_prefix(n);
        ProcessReceived(held_ + n);
    }
}

void CIrcSession::ProcessReceived(size_t length) {
    receive_[length] = '\0';
    char* start = receive_;
    char* const end = receive_ + length;
    while (start < end) {
        char* lf = static_cast<char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
        if (lf == nullptr) {
            break;
        }
        *lf = '\0';
        if (lf > start && lf[-1] == '\r') {
            lf[-1] = '\0';
        }
        if (discarding_) {
            discarding_ = false;  // the end of a line that did not fit
        } else if (!LineTooLong(start, static_cast<size_t>(lf - start))) {
            ProcessLine(start);
        }
        start = lf + 1;
    }
    held_ = static_cast<size_t>(end - start);
    if (held_ >= RECEIVE_BUFFER_SIZE - 1 || LineTooLong(start, held_)) {
        // A line longer than the buffer cannot be parsed whole: drop it up to
        // its LF and go on with the next line.
        held_ = 0;
        discarding_ = true;
    } else if (held_ > 0 && start != receive_) {
        std::memmove(receive_, start, held_);
    }
}

bool CIrcSession::LineTooLong(const char* line, size_t length) const {
    // The bytes of a line up to its LF: its tags (from the "@" to the space
    // after them) and the rest each have their own bound.
    if (length > 0 && line[0] == '@') {
        const size_t reach = length < MAX_TAG_BYTES ? length : MAX_TAG_BYTES;
        const char* space = static_cast<const char*>(std::memchr(line, ' ', reach));
        if (space == nullptr) {
            return length >= MAX_TAG_BYTES;
        }
        const size_t tags = static_cast<size_t>(space - line) + 1;
        return length - tags > MAX_LINE_BYTES;
    }
    return length > MAX_LINE_BYTES;
}

void CIrcSession::ProcessLine(char* line) {
    CMessageTags tags;
    line = tags.Split(line);
    if (line == nullptr) {
        return;  // tags too long, or nothing after them
    }
    bool hasParameters = false;
    const IrcWord* row = CommandRow(line, hasParameters);
    const WordStep step = row != nullptr ? row->step : WordStep::None;
    // Events already waiting are handled before this line changes anything.
    if (!run_.Empty() && !(row != nullptr && (row->flags & WORD_IN_RUNS) != 0 && hasParameters)) {
        FlushEvents();
    }
    CIrcMessage message;
    if (!tags.Empty()) {
        message.tags = &tags;
    }
    const auto dispatch = [&](const char* command, char* params) {
        if (row == nullptr) {
            return DispatchCommand(command, params, &message);
        }
        if (step == WordStep::Welcome) {
            welcomePending_ = false;  // the server took the registration
        }
        const size_t handler = rowHandlers_[static_cast<size_t>(row - IrcWords().data())];
        if (handler == NO_HANDLER) {
            return false;
        }
        handlers_[handler].handler(params, &message, *this);
        return true;
    };
    if (line[0] != ':') {
        char* space = std::strchr(line, ' ');
        if (space == nullptr) {
            return;
        }
        *space = '\0';
        char* params = space + 1;
        if (Is(line, "PING")) {
            SendLine({"PONG ", SkipColon(params)});
            return;
        }
        if (cap_.OnLine(line, params)) {
            AfterNegotiationLine();
            return;
        }
        dispatch(line, params);
        return;
    }

    char* prefix = line + 1;
    char* space = std::strchr(prefix, ' ');
    if (space == nullptr) {
        return;
    }
    *space = '\0';
    char* command = space + 1;
    char* params = nullptr;
    if (char* sp = std::strchr(command, ' ')) {
        *sp = '\0';
        params = sp + 1;
    }
    if (cap_.OnLine(command, params)) {
        AfterNegotiationLine();
        return;  // capability negotiation and the login it carries
    }
    message.nick = prefix;
    if (char* bang = std::strchr(prefix, '!')) {
        *bang = '\0';
        message.user = bang + 1;
        if (char* at = std::strchr(message.user, '@')) {
            *at = '\0';
            message.host = at + 1;
        }
    }

    if (step == WordStep::Join || step == WordStep::Part) {
        // A name that is no channel, or that could not be sent back as it
        // came, is neither tracked nor shown: it would name a tab. A line
        // without parameters has nothing to track and still reaches its handler.
        if (params != nullptr) {
            const std::string_view channel = FirstChannel(params);
            if (!IsUsableNick(message.nick) || !IsUsableChannel(channel)) {
                return;
            }
            if (step == WordStep::Part) {
                members_.Remove(message.nick, channel);
            } else if (!members_.Empty()) {
                ReportDropped(members_.AddUnique(message.nick, channel, 0), channel);
            }
        }
    } else if (step == WordStep::Quit) {
        TrackQuit(message.nick, params);
    } else if (step == WordStep::Names) {
        if (params != nullptr) {
            TrackNames(params);
        }
    } else if (step == WordStep::NamesEnd || step == WordStep::Support || step == WordStep::Kick) {
        if (params != nullptr && step == WordStep::NamesEnd) {
            TrackNamesEnd(params);
        } else if (params != nullptr && step == WordStep::Support) {
            TrackSupport(params);
        } else if (params != nullptr) {
            TrackKick(params);
        }
    } else if (step == WordStep::Mode) {
        // The record changes first, so that whoever handles the event finds
        // it up to date; the event shows the line as it came.
        const bool hasParams = params != nullptr;
        const std::string raw = hasParams ? std::string(params) : std::string();
        const bool goOn = TrackMode(params);
        CIrcEvent event;
        event.code = EV_MODE;
        event.message = &message;
        event.rawText = hasParams ? raw.c_str() : nullptr;
        Deliver(event);
        if (!goOn) {
            return;
        }
    } else if (step == WordStep::Message) {
        char* sp = params != nullptr ? std::strchr(params, ' ') : nullptr;
        if (sp == nullptr) {
            return;
        }
        *sp = '\0';
        message.target = params;
        params = sp + 1;
    } else if (step == WordStep::Nick) {
        // A nick Quill could not send back leaves the old one everywhere.
        if (params == nullptr || !IsUsableNick(SkipColon(params))) {
            return;
        }
        TrackNick(message.nick, params);
    }

    if (dispatch(command, params) || params == nullptr) {
        return;
    }
    if (IsNumericReply(command)) {
        if (char* text = ReplyParameters(params)) {
            CIrcEvent event;
            event.code = EV_STATUS_TEXT;
            event.rawText = text;
            Deliver(event);
        }
    } else if (char* colon = std::strchr(params, ':')) {
        CIrcEvent event;
        event.code = EV_STATUS_TEXT;
        event.rawText = colon + 1;
        Deliver(event);
    }
}

void CIrcSession::TrackNames(char* params) {
    // 'me = #chan :@alice +bob carol'
    const char* hash = std::strchr(params, '#');
    if (hash == nullptr) {
        return;
    }
    const char* sep = std::strstr(hash, " :");
    if (sep == nullptr) {
        return;
    }
    const std::string_view channel(hash, static_cast<size_t>(sep - hash));
    if (!IsUsableChannel(channel)) {
        return;
    }
    members_.BeginNames(channel);
    std::string_view names(sep + 2);
    const bool multiPrefix = cap_.Enabled("multi-prefix");
    while (!names.empty()) {
        const size_t sp = names.find(' ');
        std::string_view name = names.substr(0, sp);
        names = sp == std::string_view::npos ? std::string_view() : names.substr(sp + 1);
        if (name.empty()) {
            continue;
        }
        // One mark, or with multi-prefix every mark the member has ("@+bob").
        uint8_t flags = 0;
        do {
            if (name.empty() || (name.front() != '@' && name.front() != '+')) {
                break;
            }
            flags |= name.front() == '@' ? MEMBER_OP : MEMBER_VOICE;
            name.remove_prefix(1);
        } while (multiPrefix);
        if (name.empty()) {
            continue;
        }
        if (IsUsableNick(name)) {
            // The reply is the server's word on the flags, also for a member
            // tracked already (the user's own entry in a second channel).
            ReportDropped(members_.AddOrSetFlags(name, channel, flags), channel);
        }
    }
}

void CIrcSession::TrackQuit(const char* nick, const char* params) {
    const uint32_t codePage = codePage_;
    // The list lock is not held while the UI handles each event.
    for (const ChannelMember& entry : members_.EntriesOf(nick)) {
        CIrcEvent event;
        event.code = EV_QUIT;
        event.nick = Widen(codePage, entry.nick);
        event.target = Widen(codePage, entry.channel);
        if (params != nullptr) {
            event.text = Widen(codePage, params);
        }
        // Gone from the record before the UI hears of it, as with PART.
        members_.Remove(entry.nick, entry.channel);
        Deliver(event);
    }
}

void CIrcSession::TrackKick(const char* params) {
    // '#chan victim :reason'
    const std::string_view p(params);
    const size_t space = p.find(' ');
    if (space == std::string_view::npos) {
        return;
    }
    const std::string_view channel = p.substr(0, space);
    std::string_view victim = p.substr(space + 1);
    if (!victim.empty() && victim.front() == ':') {
        victim.remove_prefix(1);
    }
    victim = victim.substr(0, victim.find(' '));
    members_.Remove(victim, channel);
}

void CIrcSession::TrackNamesEnd(const char* params) {
    // 'me #chan :End of /NAMES list.'
    std::string_view p(params);
    const size_t space = p.find(' ');
    if (space == std::string_view::npos) {
        return;
    }
    p.remove_prefix(space + 1);
    const std::string_view channel = p.substr(0, p.find(' '));
    if (IsUsableChannel(channel)) {
        members_.EndNames(channel);
    }
}

void CIrcSession::TrackSupport(const char* params) {
    // 'me TOKEN TOKEN=value ... :are supported by this server'
    std::string_view p(params);
    const size_t trailing = p.find(" :");
    p = p.substr(0, trailing);
    const size_t space = p.find(' ');
    if (space == std::string_view::npos) {
        return;
    }
    p.remove_prefix(space + 1);
    while (!p.empty()) {
        const size_t sp = p.find(' ');
        const std::string_view token = p.substr(0, sp);
        p = sp == std::string_view::npos ? std::string_view() : p.substr(sp + 1);
        if (token.starts_with("NICKLEN=")) {
            size_t length = 0;
            for (const char c : token.substr(8)) {
                if (c < '0' || c > '9' || length > 1000) {
                    length = 0;
                    break;
                }
                length = length * 10 + static_cast<size_t>(c - '0');
            }
            nickLength_ = length;
        } else if (token.starts_with("CASEMAPPING=")) {
            caseMapping_ = CaseMappingNamed(token.substr(12));
            members_.SetCaseMapping(caseMapping_);
        }
    }
}

void CIrcSession::ReportDropped(CMemberList::AddResult result, std::string_view channel) {
    if (result != CMemberList::AddResult::Dropped) {
        return;
    }
    CIrcEvent event;
    event.code = EV_STATUS_TEXT;
    event.text = FormatText(
        LoadString(IDS_MEMBERS_DROPPED),
        {Widen(codePage_, channel), static_cast<unsigned>(CMemberList::MAX_CHANNEL_MEMBERS)});
    Deliver(event);
}

void CIrcSession::TrackNick(const char* nick, char* params) {
    const char* newNick = SkipColon(params);
    std::function<void(const char*)> observer;
    {
        std::lock_guard lock(nickMutex_);
        if (currentNick_ == nick) {
            currentNick_ = newNick;
            observer = ownNickObserver_;
        }
    }
    if (observer) {
        observer(newNick);
    }
    members_.RenameNick(nick, newNick);
}

bool CIrcSession::TrackMode(char*& params) {
    // 'target modes arg1 arg2 ...'; false ends the line without dispatch.
    if (params == nullptr) {
        return false;
    }
    char* target = params;
    char* sp = std::strchr(target, ' ');
    if (sp == nullptr) {
        return false;
    }
    char* modes = sp + 1;
    char* args = std::strchr(modes, ' ');
    if (args == nullptr || target[0] != '#') {
        return false;
    }
    *sp = '\0';
    *args++ = '\0';
    bool adding = false;
    for (const char* m = modes; *m != '\0'; ++m) {
        if (*m == '+') {
            adding = true;
        } else if (*m == '-') {
            adding = false;
        } else if (*m == 'o' || *m == 'v') {
            if (args == nullptr) {
                return false;
            }
            // Some servers send the last argument as a trailing parameter.
            char* nick = args[0] == ':' ? args + 1 : args;
            char* next = std::strchr(args, ' ');
            if (next != nullptr) {
                *next = '\0';
                args = next + 1;
            } else {
                args = nullptr;
            }
            members_.ChangeFlag(nick, target, *m == 'o' ? MEMBER_OP : MEMBER_VOICE, adding);
        } else {
            return false;
        }
    }
    params = args;
    return true;
}

}  // namespace quill

// The words the parser knows (irc/IrcWords.h).

namespace quill {

namespace {

// One row a word: the word, the event its handler delivers the line with,
// what the parser does before, and the flags. A reply shown by an event the
// window handles already is one row here.
// clang-format off
constexpr IrcWord kWords[] = {
    // word     event               step                flags
    {"001",     EV_WELCOME,         WordStep::Welcome,  0},
    {"005",     EV_ISUPPORT,        WordStep::Support,  0},
    {"ERROR",   EV_ERROR,           WordStep::None,     0},
    {"375",     EV_MOTD_START,      WordStep::None,     0},
    {"372",     EV_MOTD,            WordStep::None,     WORD_IN_RUNS},
    {"376",     NO_EVENT,           WordStep::None,     WORD_CONSUMED},
    {"394",     NO_EVENT,           WordStep::None,     WORD_CONSUMED},
    {"432",     EV_NICK_ERRONEOUS,  WordStep::None,     0},
    {"433",     EV_NICK_IN_USE,     WordStep::None,     0},
    {"436",     EV_NICK_COLLISION,  WordStep::None,     0},

    {"PRIVMSG", EV_PRIVMSG,         WordStep::Message,  WORD_IN_RUNS},
    {"NOTICE",  EV_NOTICE,          WordStep::Message,  WORD_IN_RUNS},

    {"JOIN",    EV_JOIN,            WordStep::Join,     0},
    {"PART",    EV_PART,            WordStep::Part,     0},
    {"KICK",    EV_KICK,            WordStep::Kick,     0},
    {"QUIT",    NO_EVENT,           WordStep::Quit,     WORD_CONSUMED},  // events from the step
    {"NICK",    EV_NICK,            WordStep::Nick,     0},
    {"MODE",    NO_EVENT,           WordStep::Mode,     0},  // the step delivers the event
    {"353",     NO_EVENT,           WordStep::Names,    0},  // also shown as a status line
    {"366",     NO_EVENT,           WordStep::NamesEnd, WORD_CONSUMED},
    {"TOPIC",   EV_TOPIC,           WordStep::None,     0},
    {"332",     EV_TOPIC_REPLY,     WordStep::None,     0},

    {"321",     EV_LIST_START,      WordStep::None,     0},
    {"322",     EV_LIST_ITEM,       WordStep::None,     WORD_IN_RUNS},
    {"323",     EV_LIST_END,        WordStep::None,     0},

    {"311",     EV_WHOIS_USER,      WordStep::None,     0},
    {"312",     EV_WHOIS_SERVER,    WordStep::None,     0},
    {"313",     EV_WHOIS_OPERATOR,  WordStep::None,     0},
    {"317",     EV_WHOIS_IDLE,      WordStep::None,     0},
    {"319",     EV_WHOIS_CHANNELS,  WordStep::None,     0},
    {"378",     EV_WHOIS_HOST,      WordStep::None,     0},
    {"318",     EV_WHOIS_END,       WordStep::None,     WORD_WINDOW_IGNORES},

    {"301",     EV_AWAY_REPLY,      WordStep::None,     0},
    {"305",     EV_UNAWAY,          WordStep::None,     0},
    {"306",     EV_NOW_AWAY,        WordStep::None,     0},
    {"AWAY",    EV_AWAY,            WordStep::None,     0},
};
// clang-format on

// Every line looks its word up: an open-addressed table made at compile time,
// a power of two well above the rows, finds it in a probe or two.
constexpr size_t kSlots = 128;
static_assert(std::size(kWords) < kSlots / 2);

constexpr size_t Hash(std::string_view word) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : word) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<size_t>(h) & (kSlots - 1);
}

constexpr auto kWordViews = [] {
    std::array<std::string_view, std::size(kWords)> views{};
    for (size_t row = 0; row < std::size(kWords); ++row) {
        views[row] = kWords[row].word;
    }
    return views;
}();

constexpr auto kSlotRows = [] {
    std::array<int8_t, kSlots> slots{};
    slots.fill(-1);
    for (size_t row = 0; row < std::size(kWords); ++row) {
        size_t at = Hash(kWordViews[row]);
        while (slots[at] >= 0) {
            at = (at + 1) & (kSlots - 1);
        }
        slots[at] = static_cast<int8_t>(row);
    }
    return slots;
}();

constexpr auto kRunEvents = [] {
    std::array<bool, IRC_EVENT_CODE_MAX + 1> runs{};
    for (const IrcWord& row : kWords) {
        if ((row.flags & WORD_IN_RUNS) != 0 && row.event >= 0) {
            runs[static_cast<size_t>(row.event)] = true;
        }
    }
    return runs;
}();

}  // namespace

std::span<const IrcWord> IrcWords() {
    return kWords;
}

const IrcWord* FindIrcWord(std::string_view word) {
    for (size_t at = Hash(word);; at = (at + 1) & (kSlots - 1)) {
        const int8_t row = kSlotRows[at];
        if (row < 0) {
            return nullptr;
        }
        if (kWordViews[row] == word) {
            return &kWords[row];
        }
    }
}

bool IsRunEvent(int32_t code) {
    return code >= 0 && code <= IRC_EVENT_CODE_MAX && kRunEvents[static_cast<size_t>(code)];
}

}  // namespace quill
