#pragma once
// The names of the program's numeric ids: texts of the string table (IDS_),
// menu tables (IDM_) and the commands their items and soft keys send (ID_).
// The numbers are fixed: stored files, tests and the menus' command routing
// compare them. Text and command ids are separate spaces that share numbers
// (40057 is both "* You are now disconnected from server" and "Close").

#include <cstdint>

namespace quill {

// ---- Texts (LoadString) ----------------------------------------------------

inline constexpr uint32_t IDS_APP_TITLE = 1;
inline constexpr uint32_t IDS_APP_CLASS = 2;
inline constexpr uint32_t IDS_AVAILABLE_USERS = 3;
inline constexpr uint32_t IDS_MACROS_LIST = 6;
inline constexpr uint32_t IDS_SETS_MODE = 7;
inline constexpr uint32_t IDS_IDENT_REQUEST = 8;
inline constexpr uint32_t IDS_IDENT_REPLY = 9;
inline constexpr uint32_t IDS_CONNECTION_LOST = 10;
inline constexpr uint32_t IDS_SIZE_SMALL = 11;   // 12 medium, 13 large
inline constexpr uint32_t IDS_FACE_TAHOMA = 14;  // 15 Verdana, 16 Courier New
inline constexpr uint32_t IDS_SEND_QUEUE_FULL = 20;
inline constexpr uint32_t IDS_UNSUPPORTED_CODE_PAGE = 21;
inline constexpr uint32_t IDS_CTCP_NOT_ANSWERED = 22;
inline constexpr uint32_t IDS_MEMBERS_DROPPED = 23;
inline constexpr uint32_t IDS_BLANK_KEY = 205;

// Code page names of the Preferences (the values are in settings/Preferences.h).
inline constexpr uint32_t IDS_CP_932 = 17;
inline constexpr uint32_t IDS_CP_936 = 18;
inline constexpr uint32_t IDS_CP_949 = 19;
inline constexpr uint32_t IDS_CP_ACTIVE = 40024;
inline constexpr uint32_t IDS_CP_1251 = 40026;
inline constexpr uint32_t IDS_CP_866 = 40028;
inline constexpr uint32_t IDS_CP_UTF8 = 40030;
inline constexpr uint32_t IDS_CP_1252 = 40032;
inline constexpr uint32_t IDS_CP_1253 = 40033;
inline constexpr uint32_t IDS_CP_1254 = 40034;
inline constexpr uint32_t IDS_CP_1257 = 40035;
inline constexpr uint32_t IDS_CP_20866 = 40036;
inline constexpr uint32_t IDS_CP_21866 = 40038;
inline constexpr uint32_t IDS_CP_28592 = 40040;
inline constexpr uint32_t IDS_CP_28593 = 40042;
inline constexpr uint32_t IDS_CP_28594 = 40043;
inline constexpr uint32_t IDS_CP_28595 = 40044;
inline constexpr uint32_t IDS_CP_28597 = 40045;

// The connection and the channels.
inline constexpr uint32_t IDS_GIVEN_UP = 40046;
inline constexpr uint32_t IDS_CONNECTED_TO = 40047;
inline constexpr uint32_t IDS_CONNECTING_TO = 40048;
inline constexpr uint32_t IDS_HAS_JOINED = 40049;
inline constexpr uint32_t IDS_NOW_TALKING_IN = 40050;
inline constexpr uint32_t IDS_HAS_LEFT = 40051;
inline constexpr uint32_t IDS_DISCONNECTED = 40057;
inline constexpr uint32_t IDS_TAB_CLEARED = 40058;
inline constexpr uint32_t IDS_WELCOME = 40059;
inline constexpr uint32_t IDS_HAS_KICKED = 40061;
inline constexpr uint32_t IDS_TOO_MANY_CHANNELS = 40062;
inline constexpr uint32_t IDS_CHANGED_NAME = 40063;
inline constexpr uint32_t IDS_SETS_TOPIC = 40064;
inline constexpr uint32_t IDS_REQUESTING_TOPIC = 40065;
inline constexpr uint32_t IDS_CURRENT_TOPIC = 40066;
inline constexpr uint32_t IDS_NOW_TALKING_WITH = 40067;
inline constexpr uint32_t IDS_HAS_QUIT = 40068;
inline constexpr uint32_t IDS_VERSION_TEXT = 40069;
inline constexpr uint32_t IDS_REQUESTING_VERSION = 40070;
inline constexpr uint32_t IDS_IS_USING = 40071;
inline constexpr uint32_t IDS_LISTING_CHANNELS = 40100;
inline constexpr uint32_t IDS_END_OF_LIST = 40101;
inline constexpr uint32_t IDS_SOUND_FILTERS = 40121;
inline constexpr uint32_t IDS_WHOIS_IDLE = 40122;
inline constexpr uint32_t IDS_WHOIS_SERVER = 40123;
inline constexpr uint32_t IDS_WHOIS_USER = 40124;
inline constexpr uint32_t IDS_WHOIS_CHANNELS = 40125;
inline constexpr uint32_t IDS_WHOIS_OTHER = 40127;
inline constexpr uint32_t IDS_BACKGROUND_COLOR = 40130;

// What went wrong, said in the System tab.
inline constexpr uint32_t IDS_CANNOT_RESOLVE = 41601;
inline constexpr uint32_t IDS_CONNECTION_REFUSED = 41602;
inline constexpr uint32_t IDS_CERTIFICATE_NOT_TRUSTED = 41603;
inline constexpr uint32_t IDS_CANNOT_CONNECT = 41604;
inline constexpr uint32_t IDS_TLS_FAILED = 41605;
inline constexpr uint32_t IDS_IDENT_OFF = 41606;
inline constexpr uint32_t IDS_LOGS_NOT_WRITTEN = 41607;
inline constexpr uint32_t IDS_SETTINGS_MOVED_ASIDE = 41608;
inline constexpr uint32_t IDS_SETTINGS_DAMAGED = 41609;
inline constexpr uint32_t IDS_SETTINGS_UNREADABLE = 41610;
inline constexpr uint32_t IDS_CERTIFICATE_FINGERPRINT = 41620;
inline constexpr uint32_t IDS_CERTIFICATE_CHANGED = 41621;
inline constexpr uint32_t IDS_NO_KEYRING = 41630;
inline constexpr uint32_t IDS_KEYRING_LACKS = 41631;
inline constexpr uint32_t IDS_KEYRING_TOO_LATE = 41632;
inline constexpr uint32_t IDS_NO_FREE_TAB = 41640;
inline constexpr uint32_t IDS_NICK_TAKEN_TRYING = 41641;
inline constexpr uint32_t IDS_NOT_CONNECTED_HINT = 41642;
inline constexpr uint32_t IDS_HELP_MISSING = 41643;
inline constexpr uint32_t IDS_NO_WELCOME = 41650;

// Ignore, find, topic, away and channel list.
inline constexpr uint32_t IDS_IGNORING = 41700;
inline constexpr uint32_t IDS_NOT_IGNORING = 41701;
inline constexpr uint32_t IDS_IGNORE_LIST = 41702;
inline constexpr uint32_t IDS_IGNORE_EMPTY = 41703;
inline constexpr uint32_t IDS_NICK_AWAY = 41704;
inline constexpr uint32_t IDS_OWN_AWAY = 41705;
inline constexpr uint32_t IDS_OWN_BACK = 41706;
inline constexpr uint32_t IDS_TITLE_AWAY = 41707;
inline constexpr uint32_t IDS_LIST_CUT = 41708;
inline constexpr uint32_t IDS_LIST_COUNT = 41709;
inline constexpr uint32_t IDS_IGNORE_TITLE = 41710;
inline constexpr uint32_t IDS_CHANNEL_LIST_TITLE = 41711;
inline constexpr uint32_t IDS_FIND_NONE = 41712;
inline constexpr uint32_t IDS_FIND_COUNT = 41713;
inline constexpr uint32_t IDS_LIST_RECEIVING = 41714;
inline constexpr uint32_t IDS_IGNORE_NICK = 41715;

// ---- Menu tables (LoadMenuResource) ------------------------------------------

inline constexpr uint32_t IDM_MAIN_MENU = 101;      // soft keys of the main window
inline constexpr uint32_t IDM_USERS_MENU = 107;     // users list hold menu
inline constexpr uint32_t IDM_MACROS_BAR = 115;     // soft keys of the macros dialog
inline constexpr uint32_t IDM_BLANK_BAR = 129;      // a single hidden key
inline constexpr uint32_t IDM_MACROS_MENU = 133;    // macros list hold menu
inline constexpr uint32_t IDM_CONTEXT_MENUS = 134;  // "Edit" and "Tab" popups
inline constexpr uint32_t IDM_TRAFFIC_BAR = 143;    // soft keys of the traffic counter
inline constexpr uint32_t IDM_IGNORE_BAR = 145;     // soft keys of the ignore list
inline constexpr uint32_t IDM_CHANNELS_BAR = 146;   // soft keys of the channel list

// ---- Commands --------------------------------------------------------------

// The main window's menus.
inline constexpr uint32_t ID_QUIT = 40002;
inline constexpr uint32_t ID_TAB1 = 40011;  // "Switch to Tab": Tab1 .. Tab5
inline constexpr uint32_t ID_TAB2 = 40018;
inline constexpr uint32_t ID_TAB3 = 40012;
inline constexpr uint32_t ID_TAB4 = 40013;
inline constexpr uint32_t ID_TAB5 = 40014;
inline constexpr uint32_t ID_PREFERENCES = 40019;
inline constexpr uint32_t ID_CONNECT = 40020;
inline constexpr uint32_t ID_DISCONNECT = 40021;
inline constexpr uint32_t ID_CLOSE_TAB = 40025;
inline constexpr uint32_t ID_USERS_LIST = 40031;
inline constexpr uint32_t ID_CLEAR_TAB = 40059;
inline constexpr uint32_t ID_AUTO_SCROLL = 40064;
inline constexpr uint32_t ID_ABOUT = 40066;
inline constexpr uint32_t ID_SELECT_MACROS = 40067;
inline constexpr uint32_t ID_ADD_TO_MACROS = 40093;
inline constexpr uint32_t ID_TRAFFIC_COUNTER = 40099;
inline constexpr uint32_t ID_QUICK_HELP = 40114;
inline constexpr uint32_t ID_COLORS = 40137;
inline constexpr uint32_t ID_PASTE_BOLD = 40138;
inline constexpr uint32_t ID_PASTE_UNDERLINE = 40139;
inline constexpr uint32_t ID_PASTE_NORMAL = 40140;
inline constexpr uint32_t ID_REQUEST_TOPIC = 40161;
inline constexpr uint32_t ID_IGNORE_NICK = 40170;   // the chat's hold menu: "Ignore nick"
inline constexpr uint32_t ID_IGNORE_LIST = 40171;   // "Ignore List..."
inline constexpr uint32_t ID_FIND = 40172;          // "Find..."
inline constexpr uint32_t ID_CHANNEL_LIST = 40173;  // "Channel List..."

// "Text Commands": each pastes the start of a typed command.
inline constexpr uint32_t ID_TEXT_JOIN = 40015;
inline constexpr uint32_t ID_TEXT_ME = 40016;
inline constexpr uint32_t ID_TEXT_MODE = 40017;
inline constexpr uint32_t ID_TEXT_PART = 40027;
inline constexpr uint32_t ID_TEXT_NOTICE = 40029;
inline constexpr uint32_t ID_TEXT_NICK = 40060;
inline constexpr uint32_t ID_TEXT_TOPIC = 40062;
inline constexpr uint32_t ID_TEXT_QUERY = 40063;
inline constexpr uint32_t ID_TEXT_AWAY = 40065;

// "Last Messages" 0 .. 9, in menu order.
inline constexpr uint32_t ID_LAST_MESSAGE[10] = {40101, 40102, 40103, 40104, 40110,
                                                 40105, 40111, 40106, 40112, 40107};

// The input line's "Edit" menu.
inline constexpr uint32_t ID_EDIT_UNDO = 57643;
inline constexpr uint32_t ID_EDIT_CUT = 57635;
inline constexpr uint32_t ID_EDIT_COPY = 57634;
inline constexpr uint32_t ID_EDIT_PASTE = 57637;
inline constexpr uint32_t ID_EDIT_DELETE = 40130;
inline constexpr uint32_t ID_EDIT_SELECT_ALL = 40131;

// A command every list dialog ends on ("Close").
inline constexpr uint32_t ID_LIST_CLOSE = 40057;

// The users list.
// Every id from USERS_INFO to USERS_VERSION is an action of the hold menu.
enum : uint32_t {
    USERS_CLOSE = 40143,
    USERS_INFO = 40144,
    USERS_WHOIS = 40145,
    USERS_QUERY = 40146,
    USERS_OP = 40149,
    USERS_DEOP = 40150,
    USERS_VOICE = 40151,
    USERS_DEVOICE = 40152,
    USERS_KICK = 40153,
    USERS_BAN = 40154,
    USERS_KICKBAN = 40155,
    USERS_VERSION = 40156,
    USERS_IGNORE = 40159,  // an action too, beyond the range
};

// The macros list.
inline constexpr uint32_t ID_MACRO_PASTE = 40054;
inline constexpr uint32_t ID_MACRO_EDIT = 40074;
inline constexpr uint32_t ID_MACRO_DELETE = 40075;
inline constexpr uint32_t ID_MACRO_ADD = 40082;

// The traffic counter.
inline constexpr uint32_t ID_TRAFFIC_DONE = 40086;
inline constexpr uint32_t ID_TRAFFIC_RESET = 40157;
inline constexpr uint32_t ID_TRAFFIC_END = 40158;

// The ignore list.
enum : uint32_t {
    IGNORE_ADD = 40174,
    IGNORE_REMOVE = 40175,
};

// The channel list.
enum : uint32_t {
    CHANNELS_JOIN = 40176,
    CHANNELS_SORT_NAME = 40177,
    CHANNELS_SORT_USERS = 40178,
    CHANNELS_REFRESH = 40179,
};

}  // namespace quill
