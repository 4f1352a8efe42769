/*
 * Moves the settings between the store and one object in memory that several threads share. Two
 * tables drive it: saving walks their rows as listed, loading walks them in an order computed at
 * compile time, and the slot table runs once for each server slot. Load fills a copy and Save
 * writes from one, so the mutex over values, secret places, ignore masks and the stored nick is
 * not held during store access. A secret kept in the keyring appears in the file as a marker;
 * after Load its value arrives through SecretRead, and SecretWritten or SecretRemoved then change
 * what the next Save writes.
 */
#include "settings/Preferences.h"

#include <algorithm>
#include <string>

#include "base/CodePage.h"
#include "platform/ModulePath.h"
#include "settings/VORegistry.h"

namespace quill {

namespace {

// One host for each slot: with fewer, the rest would be null pointers, which BuiltInServers would
// assign to strings.
constexpr const char16_t* BUILT_IN_HOSTS[SERVER_SLOTS] = {
    u"irc.libera.chat", u"irc.oftc.net", u"irc.quakenet.org", u"irc.undernet.org", u"irc.rizon.net",
};

// "Server" and 2 give "Server2".
WideString SlotName(const char16_t* prefix, size_t slot) {
    return WideString(prefix) + WideFromAscii(std::to_string(slot));
}

// Whether Save writes the marker for a secret rather than its value.
bool WritesMarker(const SecretPlace& place, const WideString& value, bool keyring) {
    if (!place.inKeyring) {
        return false;
    }
    // Not known: the keyring has the value the file lost to it, unless the
    // user entered a new one.
    if (!place.known) {
        // Holds with the keyring setting off too: writing the empty text would wipe the file's
        // only sign that the keyring has a value.
        return value.empty();
    }
    // A value edited since the keyring last confirmed it differs from keyringValue and is written
    // out itself, so the file holds the new one until SecretWritten. With the keyring setting off,
    // a known secret is written out as well.
    return keyring && value == place.keyringValue;
}

// The ignore list as a multi-string: each mask and its NUL, then the NUL that
// closes the list; masks that would not fit the room are left out.
std::vector<WideString> ReadIgnoreMasks(CVORegistry& key) {
    std::vector<char16_t> buffer(IGNORE_BUFFER_UNITS);
    const size_t length = key.ReadTextList(u"Ignore", buffer.data(), buffer.size());
    std::vector<WideString> masks;
    WideString piece;
    for (size_t i = 0; i < length; ++i) {
        if (buffer[i] != u'\0') {
            piece += buffer[i];
        } else if (!piece.empty()) {
            masks.push_back(std::move(piece));
            piece.clear();
        }
    }
    // Data that ends without a NUL still yields its last mask.
    if (!piece.empty()) {
        masks.push_back(std::move(piece));
    }
    return masks;
}

bool WriteIgnoreMasks(CVORegistry& key, const std::vector<WideString>& masks) {
    WideString data;
    for (const WideString& mask : masks) {
        // The text stops at its first NUL, which would otherwise split the mask in two on reading.
        // With no NUL, find gives npos and substr takes the whole mask.
        const WideStringView text = WideStringView(mask).substr(0, mask.find(u'\0'));
        // The 2 stands for the mask's own NUL and the closing one: with nothing stored yet, 16382
        // units fit (16382 + 2 = 16384) and 16383 do not. Later, shorter masks are still tried.
        if (text.empty() || data.size() + text.size() + 2 > IGNORE_BUFFER_UNITS) {
            continue;
        }
        data += text;
        data += u'\0';
    }
    // With no masks the data is this single NUL, which ReadIgnoreMasks turns back into an empty
    // list.
    data += u'\0';
    return key.WriteTextList(u"Ignore", data.data(), data.size());
}

uint32_t IntoRange(uint32_t number, const NumberRange& range) {
    if (number >= range.min && number <= range.max) {
        return number;
    }
    // ViewLines clamps, so 50 becomes 100 and 30000 becomes 20000. A choice has no nearest
    // neighbour: ff 7, outside 0 to 2, becomes 0.
    return range.clamps ? std::clamp(number, range.min, range.max) : range.min;
}

// aserv: a slot beyond the five is the first.
constexpr NumberRange SLOT_CHOICE = ChoiceRange(SERVER_SLOTS);

// A function because a Setting holds its fallback as a function pointer, called only when the text
// read is empty.
WideString DefaultSoundFile() {
    return DEFAULT_SOUND_FILE;
}

// Every value of the settings but those of the slots (SLOT_SETTINGS), as
// Setting describes them.
constexpr auto SETTINGS = std::to_array<Setting<PreferenceValues>>({
    {u"FullName", 0, &PreferenceValues::FullName},
    {u"Email", 1, &PreferenceValues::Email},
    {u"Nick", 2, &PreferenceValues::Nick},
    {u"User", 3, &PreferenceValues::User},
    {u"ff", 7, &PreferenceValues::ff, ChoiceRange(3)},
    {u"fs", 8, &PreferenceValues::fs, ChoiceRange(CHAT_FONT_SIZES)},
    {u"T9", 19, &PreferenceValues::T9},
    {u"NewMsgSound", 20, &PreferenceValues::NewMsgSound},
    {u"PvtMsgSound", 21, &PreferenceValues::PvtMsgSound},
    {u"Vibrate", 10, &PreferenceValues::Vibrate},
    {u"PvtVibrate", 9, &PreferenceValues::PvtVibrate},
    {u"PvtBalloon", 11, &PreferenceValues::PvtBalloon},
    {u"PreventSuspend", 13, &PreferenceValues::PreventSuspend},
    {u"SndFile", 14, &PreferenceValues::SndFile, &DefaultSoundFile},
    {u"PvtSndFile", 15, &PreferenceValues::PvtSndFile, &DefaultSoundFile},
    {u"Logging", 22, &PreferenceValues::Logging},
    {u"LogPath", 23, &PreferenceValues::LogPath, &DefaultLogPath},
    {u"ViewLines", 24, &PreferenceValues::ViewLines, ClampedRange(VIEW_LINES_MIN, VIEW_LINES_MAX)},
    {u"NickColors", 25, &PreferenceValues::NickColors, ON_OFF},
    {u"HighContrast", 29, &PreferenceValues::HighContrast, ON_OFF},
    {u"UserID", 4, &PreferenceValues::UserID},
    {u"UNIX", 5, &PreferenceValues::UNIX},
    {u"IDPort", 6, &PreferenceValues::IDPort},
    {u"Identd", 12, &PreferenceValues::Identd},
    Setting<PreferenceValues>(16),  // the slots: Server0 to TrustFp4
    {u"aserv", 17, &PreferenceValues::aserv, SLOT_CHOICE},
    {u"MentionBalloon", 26, &PreferenceValues::MentionBalloon},
    {u"HighlightWords", 27, &PreferenceValues::HighlightWords},
    {u"ConnectAtStart", 28, &PreferenceValues::ConnectAtStart},
    {u"Keyring", 18, &PreferenceValues::Keyring},
});

// A table's rows in the order Load reads them. A firstStart place that is
// not one of 0 to N-1, or twice in the table, leaves a place holding N.
template <typename Holder, size_t N>
constexpr std::array<size_t, N> ReadOrder(const std::array<Setting<Holder>, N>& table) {
    // Inverts the table: the result's index is the firstStart place, its value the row. T9 is row
    // 6 with place 19, so order[19] is 6. N marks a place not filled, as real rows end at N - 1.
    std::array<size_t, N> order{};
    order.fill(N);
    for (size_t i = 0; i < N; ++i) {
        if (table[i].firstStart < N) {
            order[table[i].firstStart] = i;
        }
    }
    return order;
}
constexpr auto SETTINGS_READ_ORDER = ReadOrder(SETTINGS);
constexpr auto SLOT_READ_ORDER = ReadOrder(SLOT_SETTINGS);
// Load indexes the tables with these rows unchecked, so a leftover N would read past the end. A
// place used twice leaves another one empty, so this count finds duplicates as well as gaps.
static_assert(std::ranges::count(SETTINGS_READ_ORDER, SETTINGS.size()) == 0,
              "each firstStart place once");
static_assert(std::ranges::count(SLOT_READ_ORDER, SLOT_SETTINGS.size()) == 0,
              "each firstStart place once");
// An empty host leaves the rest of its slot unread.
static_assert(SLOT_SETTINGS[SLOT_READ_ORDER[0]].kind == SettingKind::Host);

// Reads one value into holder, the value in memory serving as its default.
// False for an empty host, which leaves holder as it was.
template <typename Holder>
bool ReadSetting(CVORegistry& key, const Setting<Holder>& setting, const WideString& name,
                 Holder& holder) {
    switch (setting.kind) {
        case SettingKind::Number:
            // The correction is made in memory only; the store gets the corrected number with the
            // next Save.
            holder.*setting.number =
                IntoRange(key.ReadNumber(name.c_str(), holder.*setting.number), setting.range);
            return true;
        case SettingKind::Port:
            // Only the low 16 bits are kept: a stored 70000 becomes 70000 - 65536 = 4464.
            holder.*setting.port =
                static_cast<uint16_t>(key.ReadNumber(name.c_str(), holder.*setting.port));
            return true;
        case SettingKind::Host: {
            // Read into a local first, so that an empty host does not overwrite the one in memory.
            WideString host = key.ReadText(name.c_str(), (holder.*setting.text).c_str());
            if (host.empty()) {
                return false;
            }
            holder.*setting.text = std::move(host);
            return true;
        }
        case SettingKind::Fallback: {
            // An empty text takes its fallback, which the store then holds too.
            WideString& field = holder.*setting.text;
            field = key.ReadText(name.c_str(), field.c_str());
            if (field.empty()) {
                field = setting.fallback();
                key.WriteText(name.c_str(), field.c_str());
            }
            return true;
        }
        case SettingKind::Text:
        case SettingKind::Secret:
            holder.*setting.text = key.ReadText(name.c_str(), (holder.*setting.text).c_str());
            return true;
        case SettingKind::Slots:
            // Load expands this row into the slots' values itself, so there is nothing to read
            // here.
            break;
    }
    return true;
}

// Writes one value as it stands in holder, with no range correction. The default branch takes the
// four text kinds; for a secret, Save has by then put the marker into its copy where one is due.
template <typename Holder>
bool WriteSetting(CVORegistry& key, const Setting<Holder>& setting, const WideString& name,
                  const Holder& holder) {
    switch (setting.kind) {
        case SettingKind::Number:
            return key.WriteNumber(name.c_str(), holder.*setting.number);
        case SettingKind::Port:
            return key.WriteNumber(name.c_str(), holder.*setting.port);
        case SettingKind::Slots:
            // Counts as success, since a false would make the whole Save report failure.
            return true;
        default:
            return key.WriteText(name.c_str(), (holder.*setting.text).c_str());
    }
}

}  // namespace

WideString SecretName(size_t slot, size_t field) {
    // The field counts within SECRET_FIELDS, not within SLOT_SETTINGS: 0 is pwd, 1 SaslPwd, 2
    // KeyPwd. It must be below SECRET_FIELDS.size(), as it is used unchecked.
    return SlotName(SECRET_FIELDS[field].prefix, slot);
}

std::array<ServerSlot, SERVER_SLOTS> BuiltInServers() {
    std::array<ServerSlot, SERVER_SLOTS> servers;
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        // Only the host is set; the rest comes from ServerSlot's own initializers, such as port
        // 6667.
        servers[i].Server = BUILT_IN_HOSTS[i];
    }
    return servers;
}

// As the fallback of the LogPath row its result is also written to the store, so a later change of
// XDG_DATA_HOME does not move a folder once stored.
WideString DefaultLogPath() {
    // The program's own folder is not writable once installed.
    const std::string logs = UserFilePath("XDG_DATA_HOME", ".local/share", "quill/logs");
    return logs.empty() ? Utf8ToWide(ModuleFolder()) + u"Logs" : Utf8ToWide(logs);
}

CPreferences::~CPreferences() = default;

void CPreferences::Load(CStore& store) {
    // The copy supplies the defaults for missing values. It replaces the shared values at the end,
    // so an edit made by another thread in between would be lost: load before others start
    // editing.
    PreferenceValues v = GetValues();
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    for (const size_t row : SETTINGS_READ_ORDER) {
        const Setting<PreferenceValues>& setting = SETTINGS[row];
        if (setting.kind != SettingKind::Slots) {
            ReadSetting(key, setting, setting.name, v);
            continue;
        }
        for (size_t i = 0; i < SERVER_SLOTS; ++i) {
            for (const size_t slotRow : SLOT_READ_ORDER) {
                const Setting<ServerSlot>& value = SLOT_SETTINGS[slotRow];
                // An empty stored host keeps the whole slot as it is in memory.
                if (!ReadSetting(key, value, SlotName(value.name, i), v.servers[i])) {
                    // Ends this slot only: with Server2 empty, slot 2 keeps its values in memory
                    // and reading goes on with Server3.
                    break;
                }
            }
        }
    }
    // A secret the file marks is in the keyring; its value comes later.
    std::array<std::array<SecretPlace, SECRET_FIELDS.size()>, SERVER_SLOTS> secrets{};
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            WideString& value = v.servers[i].*SECRET_FIELDS[f].member;
            if (value == SECRET_MARKER) {
                // The marker must not stay as the value, or it would be used as a password.
                value.clear();
                secrets[i][f] = SecretPlace{true, false, {}};
            }
        }
    }
    std::vector<WideString> ignore = ReadIgnoreMasks(key);
    key.Close();

    // Taken only now that the store is closed. All three members change under one lock, so no
    // reader sees new values beside old secret places.
    std::lock_guard lock(mutex_);
    values_ = std::move(v);
    secrets_ = std::move(secrets);
    ignoreMasks_ = std::move(ignore);
}

bool CPreferences::Save(CStore& store) {
    // A unique_lock, as it has to be released before the store is touched. Values, secret places
    // and the stored nick are copied under the same hold, so they belong together.
    std::unique_lock snapshot(mutex_);
    PreferenceValues v = values_;
    const auto secrets = secrets_;
    if (storedNick_) {
        v.Nick = *storedNick_;  // a nick of one connection is not kept
    }
    snapshot.unlock();
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    if (!key.IsOpen()) {
        return false;
    }
    bool ok = true;
    for (const Setting<PreferenceValues>& setting : SETTINGS) {
        if (setting.kind != SettingKind::Slots) {
            // The write stands before ok so that && cannot skip it: after one failure the
            // remaining values are still written. The same order is kept in the lines below.
            ok = WriteSetting(key, setting, setting.name, v) && ok;
            continue;
        }
        for (size_t i = 0; i < SERVER_SLOTS; ++i) {
            // Each secret: its value, or the marker while the keyring holds it.
            ServerSlot slot = v.servers[i];
            for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
                // Refers into the local slot copy, so the marker reaches the file but not the
                // values in memory.
                WideString& value = slot.*SECRET_FIELDS[f].member;
                if (WritesMarker(secrets[i][f], value, v.Keyring != 0)) {
                    value = SECRET_MARKER;
                }
            }
            for (const Setting<ServerSlot>& value : SLOT_SETTINGS) {
                ok = WriteSetting(key, value, SlotName(value.name, i), slot) && ok;
            }
        }
    }
    // GetIgnoreMasks takes the mutex itself, which is not recursive; this works because the
    // snapshot's lock was released above. The masks are those of this moment, not of the snapshot.
    ok = WriteIgnoreMasks(key, GetIgnoreMasks()) && ok;
    // Close comes first so that it runs, and its result counts, even when a write failed.
    return key.Close() && ok;
}

std::vector<WideString> CPreferences::GetIgnoreMasks() const {
    std::lock_guard lock(mutex_);
    return ignoreMasks_;
}

void CPreferences::SetIgnoreMasks(const std::vector<WideString>& masks) {
    std::lock_guard lock(mutex_);
    ignoreMasks_ = masks;
}

bool CPreferences::SaveIgnoreMasks(CStore& store) {
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    if (!key.IsOpen()) {
        return false;
    }
    const bool ok = WriteIgnoreMasks(key, GetIgnoreMasks());
    return key.Close() && ok;
}

SecretPlace CPreferences::GetSecretPlace(size_t slot, size_t field) const {
    std::lock_guard lock(mutex_);
    // The remainders keep the indexes inside the arrays: slot 5 gives the place of slot 0.
    return secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()];
}

void CPreferences::SecretRead(size_t slot, size_t field, const WideString& value) {
    std::lock_guard lock(mutex_);
    SecretPlace& place = secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()];
    WideString& current = values_.servers[slot % SERVER_SLOTS].*SECRET_FIELDS[field].member;
    // Only a secret that Load marked and that has not arrived yet is taken, so a repeated answer
    // changes nothing.
    if (!place.inKeyring || place.known) {
        return;
    }
    place.known = true;
    place.keyringValue = value;
    // Text entered while the keyring was still answering wins. It then differs from keyringValue,
    // so Save writes it out rather than the marker, unless both are equal.
    if (current.empty()) {
        current = value;
    }
}

bool CPreferences::SecretWritten(size_t slot, size_t field, const WideString& value) {
    std::lock_guard lock(mutex_);
    SecretPlace& place = secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()];
    // The value may have been edited while the keyring was storing the old one. The place then
    // stays as it was, since marking it would claim that the keyring has the new value.
    if (values_.servers[slot % SERVER_SLOTS].*SECRET_FIELDS[field].member != value) {
        return false;
    }
    place = SecretPlace{true, true, value};
    return true;
}

void CPreferences::SecretRemoved(size_t slot, size_t field) {
    std::lock_guard lock(mutex_);
    // A default place is not in the keyring, so WritesMarker refuses and Save writes the value
    // itself.
    secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()] = SecretPlace{};
}

PreferenceValues CPreferences::GetValues() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void CPreferences::SetValues(const PreferenceValues& values) {
    std::lock_guard lock(mutex_);
    // Compared before the assignment below replaces the old nick. A page that hands back the
    // connection nick unchanged has not chosen it, so the stored nick stays the one to save.
    if (values.Nick != values_.Nick) {
        storedNick_.reset();  // the user chose a nick: it is the one to keep
    }
    values_ = values;
    values_.aserv = IntoRange(values_.aserv, SLOT_CHOICE);
}

void CPreferences::Update(const std::function<void(PreferenceValues&)>& edit) {
    std::lock_guard lock(mutex_);
    // A copy, not a reference, since edit changes the very string it is compared with.
    const WideString nick = values_.Nick;
    edit(values_);
    if (values_.Nick != nick) {
        storedNick_.reset();
    }
    values_.aserv = IntoRange(values_.aserv, SLOT_CHOICE);
}

ServerSlot CPreferences::GetCurrentServer() const {
    std::lock_guard lock(mutex_);
    // HolderLocked yields a reference into values_; the return type makes a copy of it before the
    // lock is released.
    return HolderLocked<ServerSlot>(*this);
}

uint32_t CPreferences::GetCodePage() const {
    // A page Quill does not have (a hand-edited file) reads as UTF-8.
    const uint32_t codePage = Read(&ServerSlot::CodePage);
    // Only the answer is replaced: the number in memory, and so in the next Save, stays as it was.
    return IsSupportedCodePage(codePage) ? codePage : CP_UTF8_PAGE;
}

void CPreferences::SetNick(const WideString& nick) {
    std::lock_guard lock(mutex_);
    values_.Nick = nick;
    // With no stored nick left, Save writes this one and EndConnectionNick has nothing to restore.
    storedNick_.reset();
}

void CPreferences::SetConnectionNick(const WideString& nick) {
    std::lock_guard lock(mutex_);
    if (!storedNick_) {
        storedNick_ = values_.Nick;
    }
    values_.Nick = nick;
}

void CPreferences::EndConnectionNick() {
    std::lock_guard lock(mutex_);
    // Without a connection nick there is nothing to undo, so a call before each attempt does no
    // harm.
    if (storedNick_) {
        values_.Nick = *storedNick_;
        storedNick_.reset();
    }
}

uint32_t CPreferences::GetSoundChoice(bool privateMessage, WideString& file) const {
    std::lock_guard lock(mutex_);
    const uint32_t choice = privateMessage ? values_.PvtMsgSound : values_.NewMsgSound;
    // At 0 the caller's file is left untouched, not cleared, so the returned choice has to be
    // looked at first.
    if (choice != 0) {
        file = privateMessage ? values_.PvtSndFile : values_.SndFile;
    }
    return choice;
}

// The first call creates the object; C++ makes other threads calling at that moment wait until it
// is built.
CPreferences& GlobalPreferences() {
    // Never destroyed: the network worker is not joined and may still read it at exit.
    static CPreferences* const preferences = new CPreferences();
    return *preferences;
}

}  // namespace quill
