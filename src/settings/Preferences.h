#pragma once
// The process-wide settings, named after their values in the store.
//
// The network worker reads them while the UI thread edits them, so every
// access takes the object's lock and hands out copies: no caller ever holds a
// reference into a string another thread may replace.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/ResourceIds.h"
#include "base/WideString.h"
#include "platform/store/Store.h"

namespace quill {

inline constexpr size_t SERVER_SLOTS = 5;
// Room of the stored ignore list, its NULs included.
inline constexpr size_t IGNORE_BUFFER_UNITS = 16384;

// One server slot; the value names carry the slot's index ("Server0", "pwd0").
struct ServerSlot {
    WideString Server;      // host name
    WideString pwd;         // sent with PASS when not empty; never shown in a message
    uint16_t Port = 6667;   // stored as 32 bits, held as 16
    uint32_t CodePage = 0;  // code page of the server's 8-bit text; 0 is the locale's
    uint32_t SSL = 0;       // connect with TLS
    WideString jcmd;        // commands run after the server's welcome
    // Today's networks; all off by default, so a stored slot connects as before.
    // Each has its own initializer, so a slot written as a list of the values
    // above still names all it needs.
    uint32_t Cap = 0;  // negotiate IRCv3 capabilities (CAP LS 302)
    // SASL login: 0 none, 1 PLAIN (SCRAM where offered), 2 EXTERNAL, 3 SCRAM-SHA-256,
    // 4 SCRAM-SHA-512
    uint32_t SaslMech = 0;
    WideString SaslUser = {};    // PLAIN: the account name
    WideString SaslPwd = {};     // PLAIN: the password; never shown in a message
    uint32_t SaslOverPlain = 0;  // allow the login over a connection without TLS
    WideString CertFile = {};    // client certificate (PEM) offered over TLS, for EXTERNAL
    WideString KeyFile = {};     // its private key (PEM); empty: in the certificate file
    WideString KeyPwd = {};      // the key's passphrase when it is encrypted; never shown
    // SHA-256 of a server certificate trusted though its chain or name does
    // not verify: hex, with or without colons; empty trusts none.
    WideString TrustFp = {};

    bool operator==(const ServerSlot&) const = default;
};

// What Load makes of a stored number outside its range: the nearer end when
// it clamps, else the first of the choices (min).
struct NumberRange {
    uint32_t min = 0;
    uint32_t max = UINT32_MAX;
    bool clamps = false;
};
// An index among count choices.
constexpr NumberRange ChoiceRange(uint32_t count) {
    return {0, count - 1, false};
}
constexpr NumberRange ClampedRange(uint32_t min, uint32_t max) {
    return {min, max, true};
}
// Off or on: any number but 0 is on.
inline constexpr NumberRange ON_OFF = ClampedRange(0, 1);

enum class SettingKind : uint8_t {
    Text,      // a string; what memory holds is its default
    Host,      // a slot's host; when the file holds an empty one, the slot is not read
    Secret,    // a string the keyring may hold instead (SECRET_FIELDS)
    Fallback,  // a string; an empty one becomes the fallback, in the file too
    Number,    // 32 bits, corrected into its range
    Port,      // 32 bits in the file, 16 in memory
    Slots,     // no value: the values of every server slot stand here
};

// One value of the settings file: its name (a slot's value with the slot's
// index after it, "Server2"), where memory holds it (a member of Holder,
// PreferenceValues or ServerSlot) and what Load makes of what is stored. A
// table of them lists the values in the order Save writes them; firstStart is
// a value's place in the order Load reads them, in which it creates the
// values a file lacks (a first start's file has that order).
template <typename Holder>
struct Setting {
    const char16_t* name;
    size_t firstStart;
    SettingKind kind;
    WideString Holder::*text = nullptr;
    uint32_t Holder::*number = nullptr;
    uint16_t Holder::*port = nullptr;
    NumberRange range = {};
    WideString (*fallback)() = nullptr;

    constexpr Setting(const char16_t* n, size_t first, WideString Holder::*field,
                      SettingKind k = SettingKind::Text)
        : name(n), firstStart(first), kind(k), text(field) {}
    constexpr Setting(const char16_t* n, size_t first, WideString Holder::*field,
                      WideString (*whenEmpty)())
        : name(n),
          firstStart(first),
          kind(SettingKind::Fallback),
          text(field),
          fallback(whenEmpty) {}
    constexpr Setting(const char16_t* n, size_t first, uint32_t Holder::*field,
                      NumberRange bounds = {})
        : name(n), firstStart(first), kind(SettingKind::Number), number(field), range(bounds) {}
    constexpr Setting(const char16_t* n, size_t first, uint16_t Holder::*field)
        : name(n), firstStart(first), kind(SettingKind::Port), port(field) {}
    constexpr explicit Setting(size_t first)
        : name(nullptr), firstStart(first), kind(SettingKind::Slots) {}
};

// The values of one server slot. One more secret of a slot is one more
// Secret line here: kept in the desktop's keyring when one answers (under the
// value's name, "SaslPwd0"), the settings file then holding SECRET_MARKER in
// its place.
inline constexpr auto SLOT_SETTINGS = std::to_array<Setting<ServerSlot>>({
    {u"Server", 0, &ServerSlot::Server, SettingKind::Host},
    {u"Port", 2, &ServerSlot::Port},
    {u"CodePage", 3, &ServerSlot::CodePage},
    {u"SSL", 4, &ServerSlot::SSL},
    {u"jcmd", 1, &ServerSlot::jcmd},
    {u"Cap", 5, &ServerSlot::Cap},
    {u"SaslMech", 6, &ServerSlot::SaslMech, ChoiceRange(5)},
    {u"SaslUser", 7, &ServerSlot::SaslUser},
    {u"SaslOverPlain", 8, &ServerSlot::SaslOverPlain},
    {u"CertFile", 9, &ServerSlot::CertFile},
    {u"KeyFile", 10, &ServerSlot::KeyFile},
    {u"pwd", 11, &ServerSlot::pwd, SettingKind::Secret},
    {u"SaslPwd", 12, &ServerSlot::SaslPwd, SettingKind::Secret},
    {u"KeyPwd", 13, &ServerSlot::KeyPwd, SettingKind::Secret},
    {u"TrustFp", 14, &ServerSlot::TrustFp},
});

// The secrets of a slot, the Secret lines of SLOT_SETTINGS in their order.
struct SecretField {
    const char16_t* prefix = nullptr;  // the value's name without the slot's index
    WideString ServerSlot::*member = nullptr;
};
inline constexpr auto SECRET_FIELDS = [] {
    constexpr auto count = static_cast<size_t>(
        std::ranges::count(SLOT_SETTINGS, SettingKind::Secret, &Setting<ServerSlot>::kind));
    std::array<SecretField, count> secrets{};
    size_t next = 0;
    for (const Setting<ServerSlot>& setting : SLOT_SETTINGS) {
        if (setting.kind == SettingKind::Secret) {
            secrets[next++] = {setting.name, setting.text};
        }
    }
    return secrets;
}();

// What the settings file holds for a secret the keyring keeps. It begins with
// a control character, which no password typed into the Preferences holds.
inline constexpr char16_t SECRET_MARKER[] = u"\x01in the keyring";

// "SaslPwd" of slot 2: "SaslPwd2", the value's name in the file and its key
// in the keyring.
WideString SecretName(size_t slot, size_t field);

// Where one secret of a slot is kept.
struct SecretPlace {
    bool inKeyring = false;   // the keyring holds it: the file gets the marker
    bool known = true;        // memory holds it (false until the keyring gave it)
    WideString keyringValue;  // what the keyring holds, when known
};

// The five slots as a first start has them: a public IRC network's host each.
std::array<ServerSlot, SERVER_SLOTS> BuiltInServers();

// One entry of the code pages a server slot offers: the string id of its label
// and the code page it stands for.
struct CodePageChoice {
    uint32_t stringId;
    uint32_t codePage;
};

// The code pages offered for CodePage%i, in the order the server page lists them.
inline constexpr std::array<CodePageChoice, 18> CODE_PAGE_CHOICES{{
    {IDS_CP_ACTIVE, 0},
    {IDS_CP_866, 866},
    {IDS_CP_1251, 1251},
    {IDS_CP_1252, 1252},
    {IDS_CP_1253, 1253},
    {IDS_CP_1254, 1254},
    {IDS_CP_1257, 1257},
    {IDS_CP_20866, 20866},
    {IDS_CP_21866, 21866},
    {IDS_CP_28592, 28592},
    {IDS_CP_28593, 28593},
    {IDS_CP_28594, 28594},
    {IDS_CP_28595, 28595},
    {IDS_CP_28597, 28597},
    {IDS_CP_932, 932},
    {IDS_CP_936, 936},
    {IDS_CP_949, 949},
    {IDS_CP_UTF8, 65001},
}};

// The lines each chat view keeps (ViewLines): the oldest go beyond it.
inline constexpr uint32_t VIEW_LINES_DEFAULT = 2000;
inline constexpr uint32_t VIEW_LINES_MIN = 100;
inline constexpr uint32_t VIEW_LINES_MAX = 20000;

inline constexpr char16_t BUILT_IN_EMAIL[] = u"quill@example.com";
inline constexpr char16_t DEFAULT_SOUND_FILE[] = u"message.wav";

// Every setting, in declaration order, with the defaults of a fresh object.
// SndFile, PvtSndFile and LogPath stay empty until Load supplies them.
// The chat font sizes the Misc. page offers (fs 0 to 5: 12, 14, 20, 24, 28
// and 32 pixels).
inline constexpr uint32_t CHAT_FONT_SIZES = 6;

struct PreferenceValues {
    WideString FullName = u"quill_username";
    WideString Email = BUILT_IN_EMAIL;
    WideString Nick = u"quill";
    WideString User = u"quill_user";
    uint32_t ff = 0;  // chat font face: 0 to 2
    uint32_t fs = 0;  // chat font size: 0 to 2
    uint32_t T9 = 0;
    uint32_t NewMsgSound = 0;
    uint32_t PvtMsgSound = 0;
    uint32_t Vibrate = 0;
    uint32_t PvtVibrate = 0;
    uint32_t PvtBalloon = 1;
    uint32_t PreventSuspend = 1;
    WideString SndFile;
    WideString PvtSndFile;
    uint32_t Logging = 0;
    WideString LogPath;
    WideString UserID = u"quill_user";
    WideString UNIX = u"UNIX";
    uint32_t IDPort = 113;
    uint32_t Identd = 0;
    std::array<ServerSlot, SERVER_SLOTS> servers = BuiltInServers();
    uint32_t aserv = 0;  // the slot used for connecting, 0 to 4
    // Secrets go to the desktop's keyring when one answers; 0 keeps them in
    // the settings file (and moves those in the keyring back at the next save).
    uint32_t Keyring = 1;
    uint32_t ViewLines = VIEW_LINES_DEFAULT;  // lines each tab keeps, 100 to 20000
    uint32_t NickColors = 1;                  // other users' nicks each in a colour of its own
    // A balloon for a line that names the own nick or a highlight word.
    uint32_t MentionBalloon = 1;
    // Words that count as a mention too, separated by blanks or commas.
    WideString HighlightWords = {};
    // Connect when the program starts: off for a stored file that never said,
    // on for the file the first-start sheet makes.
    uint32_t ConnectAtStart = 0;
    uint32_t HighContrast = 0;  // chat views in the high-contrast scheme

    bool operator==(const PreferenceValues&) const = default;
};

// The log folder used when none is stored: $XDG_DATA_HOME/quill/logs (by the
// XDG rules, ~/.local/share when unset or relative); "Logs" in the
// executable's folder when no home folder is known.
WideString DefaultLogPath();

class CPreferences {
public:
    CPreferences() = default;
    CPreferences(const CPreferences&) = delete;
    CPreferences& operator=(const CPreferences&) = delete;
    virtual ~CPreferences();

    // Reads every value, the value in memory serving as the default, so a
    // missing value is created with its default; then corrects what is out of
    // range. Called once at start-up.
    void Load(CStore& store = CStore::User());
    // Writes every value. False when the store could not be saved.
    bool Save(CStore& store = CStore::User());

    // All settings at once, for the preferences pages: edit a copy, set it back.
    // An aserv above 4 becomes 0, as in Load.
    PreferenceValues GetValues() const;
    void SetValues(const PreferenceValues& values);
    // Edits the values in place under the lock, so that a change made by the
    // network worker meanwhile (the own nick) is not overwritten by an older
    // copy. The edit must not call back into this object.
    void Update(const std::function<void(PreferenceValues&)>& edit);

    // The slot selected by aserv, as one consistent copy: what a connection
    // attempt reads at its start.
    ServerSlot GetCurrentServer() const;
    WideString GetServer() const { return Read(&ServerSlot::Server); }
    void SetServer(const WideString& host) { Write(&ServerSlot::Server, host); }
    WideString GetPassword() const { return Read(&ServerSlot::pwd); }
    void SetPassword(const WideString& password) { Write(&ServerSlot::pwd, password); }
    uint16_t GetPort() const { return Read(&ServerSlot::Port); }
    void SetPort(uint16_t port) { Write(&ServerSlot::Port, port); }
    uint32_t GetCodePage() const;
    void SetCodePage(uint32_t codePage) { Write(&ServerSlot::CodePage, codePage); }
    bool GetSSL() const { return Read(&ServerSlot::SSL) != 0; }
    void SetSSL(bool ssl) { Write(&ServerSlot::SSL, ssl ? 1u : 0u); }
    WideString GetJoinCommands() const { return Read(&ServerSlot::jcmd); }
    void SetJoinCommands(const WideString& commands) { Write(&ServerSlot::jcmd, commands); }

    WideString GetFullName() const { return Read(&PreferenceValues::FullName); }
    void SetFullName(const WideString& fullName) { Write(&PreferenceValues::FullName, fullName); }
    WideString GetEmail() const { return Read(&PreferenceValues::Email); }
    void SetEmail(const WideString& email) { Write(&PreferenceValues::Email, email); }
    WideString GetNick() const { return Read(&PreferenceValues::Nick); }
    // Also called by the network worker when the server confirms the user's own nick change.
    void SetNick(const WideString& nick);
    // The own nick for one connection only (the server refused the stored
    // one and took another): GetNick gives it, Save keeps writing the nick
    // stored before it, until SetNick, a changed nick in SetValues or Update,
    // or EndConnectionNick (the next connection attempt starts from the
    // stored nick).
    void SetConnectionNick(const WideString& nick);
    void EndConnectionNick();
    WideString GetUser() const { return Read(&PreferenceValues::User); }
    // Whether chat lines are written to the logs (the Logging setting).
    bool GetLogging() const { return Read(&PreferenceValues::Logging) != 0; }
    // NewMsgSound and SndFile, or PvtMsgSound and PvtSndFile: what a message
    // reads without copying every setting. The file is read only when the
    // sound is on.
    uint32_t GetSoundChoice(bool privateMessage, WideString& file) const;
    // What each chat view reads with every line: ViewLines and NickColors.
    uint32_t GetViewLines() const { return Read(&PreferenceValues::ViewLines); }
    bool GetNickColors() const { return Read(&PreferenceValues::NickColors) != 0; }
    // What every channel line is checked against for a mention.
    WideString GetHighlightWords() const { return Read(&PreferenceValues::HighlightWords); }
    void SetUser(const WideString& user) { Write(&PreferenceValues::User, user); }

    // ---- where the secrets (SECRET_FIELDS) are kept ----
    // Load marks each secret whose stored text is the marker as in the keyring
    // and not known, its value empty; Save writes the marker for a secret in
    // the keyring whose value is the keyring's (or, not known, still empty),
    // and the value itself otherwise. With Keyring 0 a known secret is written
    // as its value.
    SecretPlace GetSecretPlace(size_t slot, size_t field) const;
    // The keyring gave a marked secret's value: it becomes the value unless
    // another was entered meanwhile.
    void SecretRead(size_t slot, size_t field, const WideString& value);
    // The keyring confirmed it holds value: true when that is still the
    // secret's value, whose next save then writes the marker.
    bool SecretWritten(size_t slot, size_t field, const WideString& value);
    // The keyring no longer holds the secret: the file keeps its value.
    void SecretRemoved(size_t slot, size_t field);
    // The ignore list's masks ("Ignore", a multi-string), in their order.
    // Load and Save read and write them with the other values; SaveIgnoreMasks
    // writes them alone. Entries beyond IGNORE_BUFFER_UNITS are not kept.
    std::vector<WideString> GetIgnoreMasks() const;
    void SetIgnoreMasks(const std::vector<WideString>& masks);
    bool SaveIgnoreMasks(CStore& store = CStore::User());

private:
    // What holds a value of Holder: the settings, or the slot aserv selects.
    // The lock must be held.
    template <typename Holder, typename Self>
    static auto& HolderLocked(Self& self) {
        if constexpr (std::is_same_v<Holder, ServerSlot>) {
            return self.values_.servers[self.values_.aserv % SERVER_SLOTS];
        } else {
            return self.values_;
        }
    }
    // One value, a copy taken or set under the lock.
    template <typename T, typename Holder>
    T Read(T Holder::*field) const {
        std::lock_guard lock(mutex_);
        return HolderLocked<Holder>(*this).*field;
    }
    template <typename T, typename Holder>
    void Write(T Holder::*field, const std::type_identity_t<T>& value) {
        std::lock_guard lock(mutex_);
        HolderLocked<Holder>(*this).*field = value;
    }

    mutable std::mutex mutex_;
    PreferenceValues values_;
    std::array<std::array<SecretPlace, SECRET_FIELDS.size()>, SERVER_SLOTS> secrets_{};
    std::vector<WideString> ignoreMasks_;
    std::optional<WideString> storedNick_;  // while a connection nick stands in
};

// The program's one settings object, with the built-in defaults until Load.
CPreferences& GlobalPreferences();

}  // namespace quill
