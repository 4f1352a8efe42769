#include "settings/Preferences.h"

#include <algorithm>
#include <string>

#include "base/CodePage.h"
#include "platform/ModulePath.h"
#include "settings/VORegistry.h"

namespace quill {

namespace {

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
        return value.empty();
    }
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
    if (!piece.empty()) {
        masks.push_back(std::move(piece));
    }
    return masks;
}

bool WriteIgnoreMasks(CVORegistry& key, const std::vector<WideString>& masks) {
    WideString data;
    for (const WideString& mask : masks) {
        const WideStringView text = WideStringView(mask).substr(0, mask.find(u'\0'));
        if (text.empty() || data.size() + text.size() + 2 > IGNORE_BUFFER_UNITS) {
            continue;
        }
        data += text;
        data += u'\0';
    }
    data += u'\0';
    return key.WriteTextList(u"Ignore", data.data(), data.size());
}

}  // namespace

WideString SecretName(size_t slot, size_t field) {
    return SlotName(SECRET_FIELDS[field].prefix, slot);
}

std::array<ServerSlot, SERVER_SLOTS> BuiltInServers() {
    std::array<ServerSlot, SERVER_SLOTS> servers;
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        servers[i].Server = BUILT_IN_HOSTS[i];
    }
    return servers;
}

WideString DefaultLogPath() {
    // The program's own folder is not writable once installed.
    const std::string logs = UserFilePath("XDG_DATA_HOME", ".local/share", "quill/logs");
    return logs.empty() ? Utf8ToWide(ModuleFolder()) + u"Logs" : Utf8ToWide(logs);
}

CPreferences::~CPreferences() = default;

void CPreferences::Load(CStore& store) {
    PreferenceValues v = GetValues();
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    const auto readText = [&key](const char16_t* name, WideString& field) {
        field = key.ReadText(name, field.c_str());
    };
    const auto readNumber = [&key](const char16_t* name, uint32_t& field) {
        field = key.ReadNumber(name, field);
    };
    // An empty text takes its default, which the store then holds too.
    const auto readNonEmpty = [&key](const char16_t* name, WideString& field,
                                     const WideString& fallback) {
        field = key.ReadText(name, field.c_str());
        if (field.empty()) {
            field = fallback;
            key.WriteText(name, field.c_str());
        }
    };

    readText(u"FullName", v.FullName);
    readText(u"Email", v.Email);
    readText(u"Nick", v.Nick);
    readText(u"User", v.User);
    readText(u"UserID", v.UserID);
    readText(u"UNIX", v.UNIX);
    readNumber(u"IDPort", v.IDPort);

    readNumber(u"ff", v.ff);
    if (v.ff > 2) {
        v.ff = 0;
    }
    readNumber(u"fs", v.fs);
    if (v.fs >= CHAT_FONT_SIZES) {
        v.fs = 0;
    }

    readNumber(u"PvtVibrate", v.PvtVibrate);
    readNumber(u"Vibrate", v.Vibrate);
    readNumber(u"PvtBalloon", v.PvtBalloon);
    readNumber(u"Identd", v.Identd);
    readNumber(u"PreventSuspend", v.PreventSuspend);

    readNonEmpty(u"SndFile", v.SndFile, DEFAULT_SOUND_FILE);
    readNonEmpty(u"PvtSndFile", v.PvtSndFile, DEFAULT_SOUND_FILE);

    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        ServerSlot& slot = v.servers[i];
        WideString host = key.ReadText(SlotName(u"Server", i).c_str(), slot.Server.c_str());
        // An empty stored host keeps the whole slot as it is in memory.
        if (host.empty()) {
            continue;
        }
        slot.Server = std::move(host);
        readText(SlotName(u"jcmd", i).c_str(), slot.jcmd);
        slot.Port = static_cast<uint16_t>(key.ReadNumber(SlotName(u"Port", i).c_str(), slot.Port));
        readNumber(SlotName(u"CodePage", i).c_str(), slot.CodePage);
        readNumber(SlotName(u"SSL", i).c_str(), slot.SSL);
        readNumber(SlotName(u"Cap", i).c_str(), slot.Cap);
        readNumber(SlotName(u"SaslMech", i).c_str(), slot.SaslMech);
        if (slot.SaslMech > 4) {
            slot.SaslMech = 0;
        }
        readText(SlotName(u"SaslUser", i).c_str(), slot.SaslUser);
        readNumber(SlotName(u"SaslOverPlain", i).c_str(), slot.SaslOverPlain);
        readText(SlotName(u"CertFile", i).c_str(), slot.CertFile);
        readText(SlotName(u"KeyFile", i).c_str(), slot.KeyFile);
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            readText(SecretName(i, f).c_str(), slot.*SECRET_FIELDS[f].member);
        }
        readText(SlotName(u"TrustFp", i).c_str(), slot.TrustFp);
    }

    readNumber(u"aserv", v.aserv);
    if (v.aserv > SERVER_SLOTS - 1) {
        v.aserv = 0;
    }
    readNumber(u"Keyring", v.Keyring);
    // A secret the file marks is in the keyring; its value comes later.
    std::array<std::array<SecretPlace, SECRET_FIELDS.size()>, SERVER_SLOTS> secrets{};
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            WideString& value = v.servers[i].*SECRET_FIELDS[f].member;
            if (value == SECRET_MARKER) {
                value.clear();
                secrets[i][f] = SecretPlace{true, false, {}};
            }
        }
    }

    readNumber(u"T9", v.T9);
    readNumber(u"NewMsgSound", v.NewMsgSound);
    readNumber(u"PvtMsgSound", v.PvtMsgSound);
    readNumber(u"Logging", v.Logging);
    readNonEmpty(u"LogPath", v.LogPath, DefaultLogPath());
    readNumber(u"ViewLines", v.ViewLines);
    v.ViewLines = std::clamp(v.ViewLines, VIEW_LINES_MIN, VIEW_LINES_MAX);
    readNumber(u"NickColors", v.NickColors);
    v.NickColors = v.NickColors != 0 ? 1 : 0;
    std::vector<WideString> ignore = ReadIgnoreMasks(key);
    readNumber(u"MentionBalloon", v.MentionBalloon);
    readText(u"HighlightWords", v.HighlightWords);
    readNumber(u"ConnectAtStart", v.ConnectAtStart);
    readNumber(u"HighContrast", v.HighContrast);
    v.HighContrast = v.HighContrast != 0 ? 1 : 0;
    key.Close();

    std::lock_guard lock(mutex_);
    values_ = std::move(v);
    secrets_ = std::move(secrets);
    ignoreMasks_ = std::move(ignore);
}

bool CPreferences::Save(CStore& store) {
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
    const auto text = [&](const char16_t* name, const WideString& value) {
        ok = key.WriteText(name, value.c_str()) && ok;
    };
    const auto number = [&](const char16_t* name, uint32_t value) {
        ok = key.WriteNumber(name, value) && ok;
    };
    text(u"FullName", v.FullName);
    text(u"Email", v.Email);
    text(u"Nick", v.Nick);
    text(u"User", v.User);
    number(u"ff", v.ff);
    number(u"fs", v.fs);
    number(u"T9", v.T9);
    number(u"NewMsgSound", v.NewMsgSound);
    number(u"PvtMsgSound", v.PvtMsgSound);
    number(u"Vibrate", v.Vibrate);
    number(u"PvtVibrate", v.PvtVibrate);
    number(u"PvtBalloon", v.PvtBalloon);
    number(u"PreventSuspend", v.PreventSuspend);
    text(u"SndFile", v.SndFile);
    text(u"PvtSndFile", v.PvtSndFile);
    number(u"Logging", v.Logging);
    text(u"LogPath", v.LogPath);
    number(u"ViewLines", v.ViewLines);
    number(u"NickColors", v.NickColors);
    number(u"HighContrast", v.HighContrast);
    text(u"UserID", v.UserID);
    text(u"UNIX", v.UNIX);
    number(u"IDPort", v.IDPort);
    number(u"Identd", v.Identd);
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        const ServerSlot& slot = v.servers[i];
        text(SlotName(u"Server", i).c_str(), slot.Server);
        number(SlotName(u"Port", i).c_str(), slot.Port);
        number(SlotName(u"CodePage", i).c_str(), slot.CodePage);
        number(SlotName(u"SSL", i).c_str(), slot.SSL);
        text(SlotName(u"jcmd", i).c_str(), slot.jcmd);
        number(SlotName(u"Cap", i).c_str(), slot.Cap);
        number(SlotName(u"SaslMech", i).c_str(), slot.SaslMech);
        text(SlotName(u"SaslUser", i).c_str(), slot.SaslUser);
        number(SlotName(u"SaslOverPlain", i).c_str(), slot.SaslOverPlain);
        text(SlotName(u"CertFile", i).c_str(), slot.CertFile);
        text(SlotName(u"KeyFile", i).c_str(), slot.KeyFile);
        // Each secret: its value, or the marker while the keyring holds it.
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            const WideString& value = slot.*SECRET_FIELDS[f].member;
            text(SecretName(i, f).c_str(), WritesMarker(secrets[i][f], value, v.Keyring != 0)
                                               ? WideString(SECRET_MARKER)
                                               : value);
        }
        text(SlotName(u"TrustFp", i).c_str(), slot.TrustFp);
    }
    number(u"aserv", v.aserv);
    number(u"MentionBalloon", v.MentionBalloon);
    text(u"HighlightWords", v.HighlightWords);
    number(u"ConnectAtStart", v.ConnectAtStart);
    number(u"Keyring", v.Keyring);
    ok = WriteIgnoreMasks(key, GetIgnoreMasks()) && ok;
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
    return secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()];
}

void CPreferences::SecretRead(size_t slot, size_t field, const WideString& value) {
    std::lock_guard lock(mutex_);
    SecretPlace& place = secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()];
    WideString& current = values_.servers[slot % SERVER_SLOTS].*SECRET_FIELDS[field].member;
    if (!place.inKeyring || place.known) {
        return;
    }
    place.known = true;
    place.keyringValue = value;
    if (current.empty()) {
        current = value;
    }
}

bool CPreferences::SecretWritten(size_t slot, size_t field, const WideString& value) {
    std::lock_guard lock(mutex_);
    SecretPlace& place = secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()];
    if (values_.servers[slot % SERVER_SLOTS].*SECRET_FIELDS[field].member != value) {
        return false;
    }
    place = SecretPlace{true, true, value};
    return true;
}

void CPreferences::SecretRemoved(size_t slot, size_t field) {
    std::lock_guard lock(mutex_);
    secrets_[slot % SERVER_SLOTS][field % SECRET_FIELDS.size()] = SecretPlace{};
}

PreferenceValues CPreferences::GetValues() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void CPreferences::SetValues(const PreferenceValues& values) {
    std::lock_guard lock(mutex_);
    if (values.Nick != values_.Nick) {
        storedNick_.reset();  // the user chose a nick: it is the one to keep
    }
    values_ = values;
    if (values_.aserv > SERVER_SLOTS - 1) {
        values_.aserv = 0;
    }
}

void CPreferences::Update(const std::function<void(PreferenceValues&)>& edit) {
    std::lock_guard lock(mutex_);
    const WideString nick = values_.Nick;
    edit(values_);
    if (values_.Nick != nick) {
        storedNick_.reset();
    }
    if (values_.aserv > SERVER_SLOTS - 1) {
        values_.aserv = 0;
    }
}

ServerSlot CPreferences::GetCurrentServer() const {
    std::lock_guard lock(mutex_);
    return CurrentLocked();
}

WideString CPreferences::GetServer() const {
    std::lock_guard lock(mutex_);
    return CurrentLocked().Server;
}

void CPreferences::SetServer(const WideString& host) {
    std::lock_guard lock(mutex_);
    CurrentLocked().Server = host;
}

WideString CPreferences::GetPassword() const {
    std::lock_guard lock(mutex_);
    return CurrentLocked().pwd;
}

void CPreferences::SetPassword(const WideString& password) {
    std::lock_guard lock(mutex_);
    CurrentLocked().pwd = password;
}

uint16_t CPreferences::GetPort() const {
    std::lock_guard lock(mutex_);
    return CurrentLocked().Port;
}

void CPreferences::SetPort(uint16_t port) {
    std::lock_guard lock(mutex_);
    CurrentLocked().Port = port;
}

uint32_t CPreferences::GetCodePage() const {
    std::lock_guard lock(mutex_);
    // A page Quill does not have (a hand-edited file) reads as UTF-8.
    const uint32_t codePage = CurrentLocked().CodePage;
    return IsSupportedCodePage(codePage) ? codePage : CP_UTF8_PAGE;
}

void CPreferences::SetCodePage(uint32_t codePage) {
    std::lock_guard lock(mutex_);
    CurrentLocked().CodePage = codePage;
}

bool CPreferences::GetSSL() const {
    std::lock_guard lock(mutex_);
    return CurrentLocked().SSL != 0;
}

void CPreferences::SetSSL(bool ssl) {
    std::lock_guard lock(mutex_);
    CurrentLocked().SSL = ssl ? 1 : 0;
}

WideString CPreferences::GetJoinCommands() const {
    std::lock_guard lock(mutex_);
    return CurrentLocked().jcmd;
}

void CPreferences::SetJoinCommands(const WideString& commands) {
    std::lock_guard lock(mutex_);
    CurrentLocked().jcmd = commands;
}

WideString CPreferences::GetFullName() const {
    std::lock_guard lock(mutex_);
    return values_.FullName;
}

void CPreferences::SetFullName(const WideString& fullName) {
    std::lock_guard lock(mutex_);
    values_.FullName = fullName;
}

WideString CPreferences::GetEmail() const {
    std::lock_guard lock(mutex_);
    return values_.Email;
}

void CPreferences::SetEmail(const WideString& email) {
    std::lock_guard lock(mutex_);
    values_.Email = email;
}

WideString CPreferences::GetNick() const {
    std::lock_guard lock(mutex_);
    return values_.Nick;
}

void CPreferences::SetNick(const WideString& nick) {
    std::lock_guard lock(mutex_);
    values_.Nick = nick;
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
    if (storedNick_) {
        values_.Nick = *storedNick_;
        storedNick_.reset();
    }
}

WideString CPreferences::GetUser() const {
    std::lock_guard lock(mutex_);
    return values_.User;
}

void CPreferences::SetUser(const WideString& user) {
    std::lock_guard lock(mutex_);
    values_.User = user;
}

bool CPreferences::GetLogging() const {
    std::lock_guard lock(mutex_);
    return values_.Logging != 0;
}

uint32_t CPreferences::GetSoundChoice(bool privateMessage, WideString& file) const {
    std::lock_guard lock(mutex_);
    const uint32_t choice = privateMessage ? values_.PvtMsgSound : values_.NewMsgSound;
    if (choice != 0) {
        file = privateMessage ? values_.PvtSndFile : values_.SndFile;
    }
    return choice;
}

uint32_t CPreferences::GetViewLines() const {
    std::lock_guard lock(mutex_);
    return values_.ViewLines;
}

bool CPreferences::GetNickColors() const {
    std::lock_guard lock(mutex_);
    return values_.NickColors != 0;
}

WideString CPreferences::GetHighlightWords() const {
    std::lock_guard lock(mutex_);
    return values_.HighlightWords;
}

CPreferences& GlobalPreferences() {
    // Never destroyed: the network worker is not joined and may still read it at exit.
    static CPreferences* const preferences = new CPreferences();
    return *preferences;
}

}  // namespace quill
