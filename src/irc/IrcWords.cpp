#include "irc/IrcWords.h"

#include <array>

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
