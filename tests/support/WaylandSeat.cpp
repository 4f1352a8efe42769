// Gives a headless compositor a seat: a virtual pointer (which makes the
// compositor create its seat) and a virtual keyboard on that seat, so that
// windows get keyboard focus, activation and clipboard serials as on a phone
// with its on-screen keyboard. Prints "ready" once the compositor has both,
// then stays connected until the compositor ends.
//
// With a FIFO's path as its argument it also types what tests write there,
// one line an action: "key N" presses and releases the key of evdev code N,
// "move X Y W H" puts the pointer at X, Y of a W × H screen, "button N S"
// presses (S 1) or releases (S 0) pointer button N; the window gets them
// from the compositor as from real devices. "token" asks the compositor for
// an activation token as a launcher does (xdg-activation) and prints
// "token T" when it has it.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The two virtual-input protocols, as far as this program uses them: their
// first requests, which make a device (a request's number is its place).
extern const wl_interface VIRTUAL_POINTER;
extern const wl_interface VIRTUAL_KEYBOARD;
const wl_interface* POINTER_TYPES[] = {&wl_seat_interface, &VIRTUAL_POINTER};
const wl_interface* KEYBOARD_TYPES[] = {&wl_seat_interface, &VIRTUAL_KEYBOARD};
const wl_interface* KEYMAP_TYPES[] = {nullptr, nullptr, nullptr};
const wl_interface* POINTER_ARG_TYPES[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message CREATE_POINTER[] = {{"create_virtual_pointer", "?on", POINTER_TYPES}};
const wl_message CREATE_KEYBOARD[] = {{"create_virtual_keyboard", "on", KEYBOARD_TYPES}};
const wl_message KEYBOARD_REQUESTS[] = {{"keymap", "uhu", KEYMAP_TYPES},
                                        {"key", "uuu", KEYMAP_TYPES}};
const wl_message POINTER_REQUESTS[] = {
    {"motion", "uff", KEYMAP_TYPES}, {"motion_absolute", "uuuuu", POINTER_ARG_TYPES},
    {"button", "uuu", KEYMAP_TYPES}, {"axis", "uuf", KEYMAP_TYPES},
    {"frame", "", KEYMAP_TYPES},
};
const wl_interface VIRTUAL_POINTER = {"zwlr_virtual_pointer_v1", 1, 5,
                                      POINTER_REQUESTS,          0, nullptr};
constexpr uint32_t MOTION_ABSOLUTE = 1;
constexpr uint32_t BUTTON = 2;
constexpr uint32_t FRAME = 4;
const wl_interface POINTER_MANAGER = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, CREATE_POINTER, 0, nullptr};
const wl_interface VIRTUAL_KEYBOARD = {"zwp_virtual_keyboard_v1", 1, 2,
                                       KEYBOARD_REQUESTS,         0, nullptr};
constexpr uint32_t SET_KEYMAP = 0;
constexpr uint32_t KEY = 1;
const wl_interface KEYBOARD_MANAGER = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, CREATE_KEYBOARD, 0, nullptr};

// xdg-activation as a launcher uses it: a token asked for and committed, its
// "done" event bringing the token's text.
extern const wl_interface ACTIVATION_TOKEN;
const wl_interface* GET_TOKEN_TYPES[] = {&ACTIVATION_TOKEN};
const wl_message ACTIVATION_REQUESTS[] = {{"destroy", "", KEYMAP_TYPES},
                                          {"get_activation_token", "n", GET_TOKEN_TYPES}};
const wl_interface ACTIVATION = {"xdg_activation_v1", 1, 2, ACTIVATION_REQUESTS, 0, nullptr};
const wl_message TOKEN_REQUESTS[] = {{"set_serial", "uo", KEYMAP_TYPES},
                                     {"set_app_id", "s", KEYMAP_TYPES},
                                     {"set_surface", "o", KEYMAP_TYPES},
                                     {"commit", "", KEYMAP_TYPES},
                                     {"destroy", "", KEYMAP_TYPES}};
const wl_message TOKEN_EVENTS[] = {{"done", "s", KEYMAP_TYPES}};
const wl_interface ACTIVATION_TOKEN = {
    "xdg_activation_token_v1", 1, 5, TOKEN_REQUESTS, 1, TOKEN_EVENTS};
constexpr uint32_t GET_ACTIVATION_TOKEN = 1;
constexpr uint32_t TOKEN_COMMIT = 3;
constexpr uint32_t TOKEN_DESTROY = 4;

void OnTokenDone(void* /*data*/, wl_proxy* token, const char* text) {
    std::printf("token %s\n", text);
    std::fflush(stdout);
    wl_proxy_marshal_flags(token, TOKEN_DESTROY, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
}
using TokenDone = void (*)(void*, wl_proxy*, const char*);
const TokenDone TOKEN_LISTENER[] = {OnTokenDone};

// The keyboard's layout, compiled by the compositor and by each client from
// the system's keyboard data.
constexpr std::string_view KEYMAP =
    "xkb_keymap {\n"
    "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
    "  xkb_types { include \"complete\" };\n"
    "  xkb_compat { include \"complete\" };\n"
    "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
    "};\n";

struct Globals {
    wl_proxy* pointers = nullptr;
    wl_proxy* keyboards = nullptr;
    wl_proxy* activation = nullptr;
    wl_seat* seat = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
    auto* globals = static_cast<Globals*>(data);
    const std::string_view which(interface);
    if (which == POINTER_MANAGER.name && globals->pointers == nullptr) {
        globals->pointers =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &POINTER_MANAGER, 1));
    } else if (which == KEYBOARD_MANAGER.name && globals->keyboards == nullptr) {
        globals->keyboards =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &KEYBOARD_MANAGER, 1));
    } else if (which == ACTIVATION.name && globals->activation == nullptr) {
        globals->activation =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &ACTIVATION, 1));
    } else if (which == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener REGISTRY = {OnGlobal, OnGlobalRemove};

// The keymap in a sealed memory file, as the protocol hands it over.
int KeymapFile() {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // The size passed on counts the closing NUL.
    const std::string_view text(KEYMAP.data(), KEYMAP.size() + 1);
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wayland-seat: no compositor to connect to\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, &globals);
    wl_display_roundtrip(display);
    if (globals.pointers == nullptr || globals.keyboards == nullptr) {
        std::fprintf(stderr, "wayland-seat: the compositor offers no virtual input\n");
        return 1;
    }
    // A pointer on no seat in particular: the compositor makes its own.
    wl_proxy* pointer =
        wl_proxy_marshal_flags(globals.pointers, 0, &VIRTUAL_POINTER, 1, 0, nullptr, nullptr);
    for (int round = 0; globals.seat == nullptr && round < 100; ++round) {
        if (wl_display_roundtrip(display) < 0) {
            break;
        }
    }
    if (globals.seat == nullptr) {
        std::fprintf(stderr, "wayland-seat: the compositor made no seat\n");
        return 1;
    }
    wl_proxy* keyboard = wl_proxy_marshal_flags(globals.keyboards, 0, &VIRTUAL_KEYBOARD, 1, 0,
                                                globals.seat, nullptr);
    const int keymap = KeymapFile();
    if (keymap < 0) {
        std::fprintf(stderr, "wayland-seat: no keymap file: %s\n", strerror(errno));
        return 1;
    }
    wl_proxy_marshal_flags(keyboard, SET_KEYMAP, nullptr, 1, 0, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1,
                           keymap, static_cast<uint32_t>(KEYMAP.size() + 1));
    close(keymap);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "wayland-seat: the compositor refused the keyboard\n");
        return 1;
    }
    // Opened for writing too, so that it never reads an end while no test
    // has it open.
    const int keys = argc > 1 ? open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (argc > 1 && keys < 0) {
        std::fprintf(stderr, "wayland-seat: cannot open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string pending;
    uint32_t time = 0;
    for (;;) {
        while (wl_display_prepare_read(display) != 0) {
            wl_display_dispatch_pending(display);
        }
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {keys, POLLIN, 0}};
        if (poll(fds, keys >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            if (wl_display_read_events(display) < 0) {
                break;  // the compositor ended
            }
        } else {
            wl_display_cancel_read(display);
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 ||
            wl_display_dispatch_pending(display) < 0) {
            break;
        }
        if (keys < 0 || (fds[1].revents & POLLIN) == 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = read(keys, buffer, sizeof buffer);
        if (got > 0) {
            pending.append(buffer, static_cast<size_t>(got));
        }
        for (size_t end; (end = pending.find('\n')) != std::string::npos;
             pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            unsigned code = 0;
            unsigned x = 0;
            unsigned y = 0;
            unsigned width = 0;
            unsigned height = 0;
            unsigned state = 0;
            if (std::sscanf(line.c_str(), "key %u", &code) == 1) {
                for (const uint32_t keyState :
                     {WL_KEYBOARD_KEY_STATE_PRESSED, WL_KEYBOARD_KEY_STATE_RELEASED}) {
                    wl_proxy_marshal_flags(keyboard, KEY, nullptr, 1, 0, time += 10, code,
                                           keyState);
                }
            } else if (std::sscanf(line.c_str(), "move %u %u %u %u", &x, &y, &width, &height) ==
                       4) {
                // A point of the screen, width × height in the compositor's units.
                wl_proxy_marshal_flags(pointer, MOTION_ABSOLUTE, nullptr, 1, 0, time += 10, x, y,
                                       width, height);
                wl_proxy_marshal_flags(pointer, FRAME, nullptr, 1, 0);
            } else if (std::sscanf(line.c_str(), "button %u %u", &code, &state) == 2) {
                wl_proxy_marshal_flags(pointer, BUTTON, nullptr, 1, 0, time += 10, code, state);
                wl_proxy_marshal_flags(pointer, FRAME, nullptr, 1, 0);
            } else if (line == "token" && globals.activation != nullptr) {
                wl_proxy* token = wl_proxy_marshal_flags(globals.activation, GET_ACTIVATION_TOKEN,
                                                         &ACTIVATION_TOKEN, 1, 0, nullptr);
                wl_proxy_add_listener(
                    token,
                    reinterpret_cast<void (**)(void)>(const_cast<TokenDone*>(TOKEN_LISTENER)),
                    nullptr);
                wl_proxy_marshal_flags(token, TOKEN_COMMIT, nullptr, 1, 0);
            }
        }
        wl_display_flush(display);
    }
    wl_display_disconnect(display);
    return 0;
}
