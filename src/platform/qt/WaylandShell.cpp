/*
 * Answers questions about the Wayland session and asks the compositor to draw a window's frame
 * through xdg-decoration. The protocol is spoken directly, with hand-written interface tables and
 * functions looked up in the client library that Qt has already loaded. A CServerDecoration, a
 * child of its window, finds the manager on an event queue of its own, sends the request and gives
 * the decoration up before the shell surface goes. RequestServerDecoration creates or reuses that
 * object, and ConfiguredDecorationMode reads the compositor's answer from it. Built without
 * QUILL_WAYLAND, these calls give fixed answers.
 */
#include "platform/qt/WaylandShell.h"

#include "platform/qt/InputPanel.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWindow>

#if QUILL_WAYLAND
#include <dlfcn.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client-core.h>

#include <cstring>
#include <optional>
#endif

namespace quill {

namespace {

// Narrower than this many logical pixels is a phone's screen (one held
// upright is 360 to 450 wide; a small laptop's is 1280).
constexpr int kNarrowWidth = 600;

}  // namespace

// A prefix test, so that variants such as "wayland-egl" count as well.
bool IsWaylandSession() {
    return QGuiApplication::platformName().startsWith(u"wayland");
}

// A width of 599 is narrow and 600 is not; no screen counts as not narrow.
bool IsNarrowScreen(const QScreen* screen) {
    return screen != nullptr && screen->availableGeometry().width() < kNarrowWidth;
}

bool IsPhoneWaylandShell(const QScreen* screen) {
    return IsWaylandSession() && (IsPhoneShell() || IsNarrowScreen(screen));
}

// An empty token leaves a value already in the environment as it is.
void UseActivationToken(const std::string& token) {
    if (IsWaylandSession() && !token.empty()) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    }
}

#if QUILL_WAYLAND

namespace {

// The client library as Qt's Wayland platform loaded it: a start on X11 maps
// none of it. Null when the process holds no such library.
struct CWaylandClient {
    // decltype takes only the types from the header and never uses the functions, so the program
    // needs no link to the library.
    decltype(&wl_display_create_queue) createQueue;
    decltype(&wl_event_queue_destroy) destroyQueue;
    decltype(&wl_display_roundtrip_queue) roundtripQueue;
    decltype(&wl_display_flush) flush;
    decltype(&wl_proxy_create_wrapper) createWrapper;
    decltype(&wl_proxy_wrapper_destroy) destroyWrapper;
    decltype(&wl_proxy_set_queue) setQueue;
    decltype(&wl_proxy_marshal_flags) marshalFlags;
    decltype(&wl_proxy_add_listener) addListener;
    decltype(&wl_proxy_get_version) version;
    decltype(&wl_proxy_destroy) destroy;

    // Resolved once, and a failure is kept too: a first call before Qt has loaded the library
    // would give null for the rest of the process.
    static const CWaylandClient* Get() {
        static const std::optional<CWaylandClient> resolved =
            []() -> std::optional<CWaylandClient> {
            // RTLD_NOLOAD gives a handle only if the library is already in the process. It still
            // adds a reference, which dlclose gives back.
            void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
            if (library == nullptr) {
                return std::nullopt;
            }
            CWaylandClient c{};
            // All or nothing: one missing function makes the whole table unavailable, so users of
            // it need not test single pointers.
            const bool all = Resolve(library, "wl_display_create_queue", c.createQueue) &&
                             Resolve(library, "wl_event_queue_destroy", c.destroyQueue) &&
                             Resolve(library, "wl_display_roundtrip_queue", c.roundtripQueue) &&
                             Resolve(library, "wl_display_flush", c.flush) &&
                             Resolve(library, "wl_proxy_create_wrapper", c.createWrapper) &&
                             Resolve(library, "wl_proxy_wrapper_destroy", c.destroyWrapper) &&
                             Resolve(library, "wl_proxy_set_queue", c.setQueue) &&
                             Resolve(library, "wl_proxy_marshal_flags", c.marshalFlags) &&
                             Resolve(library, "wl_proxy_add_listener", c.addListener) &&
                             Resolve(library, "wl_proxy_get_version", c.version) &&
                             Resolve(library, "wl_proxy_destroy", c.destroy);
            ::dlclose(library);  // Qt's platform keeps it loaded
            return all ? std::optional<CWaylandClient>(c) : std::nullopt;
        }();
        return resolved.has_value() ? &*resolved : nullptr;
    }

private:
    template <typename Function>
    static bool Resolve(void* library, const char* name, Function& function) {
        function = reinterpret_cast<Function>(::dlsym(library, name));
        return function != nullptr;
    }
};

// The registry as far as it is used here: its bind request and its two
// events (the core protocol's own description of it).
const wl_interface* UNTYPED[] = {nullptr, nullptr, nullptr, nullptr};
// One letter for each argument: u is an unsigned number, s a string, n a new object, o an object.
// bind has four, so UNTYPED needs four entries.
const wl_message REGISTRY_REQUESTS[] = {{"bind", "usun", UNTYPED}};
const wl_message REGISTRY_EVENTS[] = {{"global", "usu", UNTYPED}, {"global_remove", "u", UNTYPED}};
// The counts, 1 request and 2 events, must match the arrays beside them, because libwayland
// indexes the arrays by message number.
const wl_interface REGISTRY = {"wl_registry", 1, 1, REGISTRY_REQUESTS, 2, REGISTRY_EVENTS};
constexpr uint32_t GET_REGISTRY = 1;  // the display's request
constexpr uint32_t BIND = 0;          // the registry's request

// xdg-decoration as far as it is used here: the manager's request that makes
// a toplevel's decoration, the decoration's mode requests and its configure
// event (a message's number is its place in the protocol).
extern const wl_interface TOPLEVEL_DECORATION;
// One entry for each argument of "no": the new decoration has its interface, the toplevel is left
// without a type.
const wl_interface* GET_DECORATION_TYPES[] = {&TOPLEVEL_DECORATION, nullptr};
const wl_interface* NO_TYPES[] = {nullptr};
// The order is the protocol's numbering, so entries may not be moved or left out before one that
// is used.
const wl_message MANAGER_REQUESTS[] = {
    {"destroy", "", NO_TYPES},
    {"get_toplevel_decoration", "no", GET_DECORATION_TYPES},
};
const wl_message DECORATION_REQUESTS[] = {
    {"destroy", "", NO_TYPES},
    {"set_mode", "u", NO_TYPES},
    {"unset_mode", "", NO_TYPES},
};
const wl_message DECORATION_EVENTS[] = {{"configure", "u", NO_TYPES}};
const wl_interface DECORATION_MANAGER = {
    "zxdg_decoration_manager_v1", 1, 2, MANAGER_REQUESTS, 0, nullptr};
const wl_interface TOPLEVEL_DECORATION = {"zxdg_toplevel_decoration_v1", 1, 3,
                                          DECORATION_REQUESTS,           1, DECORATION_EVENTS};
constexpr uint32_t DESTROY = 0;
constexpr uint32_t GET_TOPLEVEL_DECORATION = 1;
// Numbers count within one interface, so this 1 and the manager's 1 are different requests, while
// DESTROY is 0 for both.
constexpr uint32_t SET_MODE = 1;

// One window's decoration request, on an event queue of its own so that Qt's
// dispatching never sees it. Let go before the window's shell surface goes,
// as the protocol requires.
class CServerDecoration final : public QObject {
public:
    // The window owns this object and deletes it along with its other children. The object name is
    // what FindDecoration looks for.
    explicit CServerDecoration(QWindow& window) : QObject(&window), window_(window) {
        setObjectName(QStringLiteral("quillServerDecoration"));
        window.installEventFilter(this);
        // Told before Qt hides the platform window, which ends its shell
        // surface (the decoration must go first).
        connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) {
                DestroyDecoration();
            }
        });
    }
    ~CServerDecoration() override { Release(); }
    CServerDecoration(const CServerDecoration&) = delete;
    CServerDecoration& operator=(const CServerDecoration&) = delete;

    // May stop halfway and return false; the caller then deletes the object, and Release frees
    // just what was made by then.
    bool Start() {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (native == nullptr) {
            return false;
        }
        display_ = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
        auto* toplevel =
            static_cast<wl_proxy*>(native->nativeResourceForWindow("xdg_toplevel", &window_));
        if (wl_ == nullptr || display_ == nullptr || toplevel == nullptr) {
            return false;
        }
        queue_ = wl_->createQueue(display_);
        // A new proxy takes over the queue of the one that creates it. The wrapper lets the
        // registry start on queue_ while the display that Qt uses keeps its own queue.
        auto* wrapper = static_cast<wl_proxy*>(wl_->createWrapper(display_));
        wl_->setQueue(wrapper, queue_);
        registry_ =
            wl_->marshalFlags(wrapper, GET_REGISTRY, &REGISTRY, wl_->version(wrapper), 0, nullptr);
        // The registry keeps its queue without the wrapper, which was needed for that one request.
        wl_->destroyWrapper(wrapper);
        // The listener must be in place before the round trip, which delivers the list of globals.
        AddListener(registry_, &kRegistry);
        // Blocks until the compositor has answered, with OnGlobal running meanwhile. A manager_
        // still null afterwards means that the compositor does not offer xdg-decoration.
        if (wl_->roundtripQueue(display_, queue_) < 0 || manager_ == nullptr) {
            return false;
        }
        return Decorate(toplevel);
    }

    // Nothing else dispatches queue_ after Start, so a configure event takes effect only in this
    // round trip, which blocks for the compositor. With no decoration it returns the last known
    // mode without asking.
    DecorationMode Mode() {
        if (decoration_ != nullptr) {
            wl_->roundtripQueue(display_, queue_);
        }
        return mode_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) {
            return false;
        }
        // Also catches a platform window that is destroyed without a change of visibility first.
        // The event goes on to the window in any case.
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            DestroyDecoration();
        }
        return false;
    }

public:
    // Qt ends the window's shell surface when it hides the window and makes
    // a new one when it shows it again: asked again then, on the new one.
    bool Redecorate() {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        auto* toplevel =
            static_cast<wl_proxy*>(native->nativeResourceForWindow("xdg_toplevel", &window_));
        // The manager stays bound while the window is hidden, so no new registry is needed. A
        // decoration that still exists gives false, as the protocol allows one for each toplevel.
        return decoration_ == nullptr && manager_ != nullptr && toplevel != nullptr &&
               Decorate(toplevel);
    }

private:
    bool Decorate(wl_proxy* toplevel) {
        // An answer given for an earlier surface says nothing about this one.
        mode_ = DecorationMode::Unknown;
        // The null holds the place of the new object's id, and the toplevel follows, as in "no".
        // The decoration takes queue_ over from the manager.
        decoration_ = wl_->marshalFlags(manager_, GET_TOPLEVEL_DECORATION, &TOPLEVEL_DECORATION, 1,
                                        0, nullptr, toplevel);
        if (decoration_ == nullptr) {
            return false;
        }
        AddListener(decoration_, &kDecoration);
        wl_->marshalFlags(decoration_, SET_MODE, nullptr, 1, 0,
                          static_cast<uint32_t>(DecorationMode::ServerSide));
        // Sends the requests without waiting; Mode picks up the answer later.
        wl_->flush(display_);
        return true;
    }

    // libwayland treats a listener as an array of function pointers indexed by event number, so
    // the members must stay in the protocol's order: global is 0, global_remove is 1.
    struct RegistryListener {
        void (*global)(void* data, wl_proxy* registry, uint32_t name, const char* interface,
                       uint32_t version);
        void (*globalRemove)(void* data, wl_proxy* registry, uint32_t name);
    };
    // The same rule holds here, with configure as event 0.
    struct DecorationListener {
        void (*configure)(void* data, wl_proxy* decoration, uint32_t mode);
    };

    template <typename Listener>
    void AddListener(wl_proxy* proxy, const Listener* listener) {
        // libwayland only reads the listener, through a pointer it takes as mutable.
        wl_->addListener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(listener)),
                         this);
    }

    static void OnGlobal(void* data, wl_proxy* registry, uint32_t name, const char* interface,
                         uint32_t /*version*/) {
        auto* self = static_cast<CServerDecoration*>(data);
        // Binds the first match and ignores later ones. The arguments follow "usun": the global's
        // number, the interface name, version 1 and the new object.
        if (self->manager_ == nullptr && std::strcmp(interface, DECORATION_MANAGER.name) == 0) {
            self->manager_ = self->wl_->marshalFlags(registry, BIND, &DECORATION_MANAGER, 1, 0,
                                                     name, DECORATION_MANAGER.name, 1u, nullptr);
        }
    }
    // Must exist although it does nothing: libwayland aborts when an event meets a null entry in
    // the listener.
    static void OnGlobalRemove(void*, wl_proxy*, uint32_t) {}
    static void OnConfigure(void* data, wl_proxy*, uint32_t mode) {
        // The mode crosses as a plain number both here and in SET_MODE, so DecorationMode must
        // keep the protocol's values.
        static_cast<CServerDecoration*>(data)->mode_ = static_cast<DecorationMode>(mode);
    }

    void DestroyDecoration() {
        // Hiding, the surface event and Release may each come here for the same decoration; the
        // null test lets only the first send the request.
        if (decoration_ != nullptr) {
            // The flag frees the proxy in the same step that sends the request.
            wl_->marshalFlags(decoration_, DESTROY, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
            decoration_ = nullptr;
        }
    }

    // The order matters: the decoration goes before its manager, and the queue goes last, since no
    // proxy may outlive the queue it is on.
    void Release() {
        DestroyDecoration();
        if (manager_ != nullptr) {
            wl_->marshalFlags(manager_, DESTROY, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
            manager_ = nullptr;
        }
        if (registry_ != nullptr) {
            // The registry has no destroy request in the protocol, so only the proxy on this side
            // is freed.
            wl_->destroy(registry_);
            registry_ = nullptr;
        }
        if (queue_ != nullptr) {
            // Pushes out the destroy requests, which would otherwise wait in the buffer for a
            // later flush.
            wl_->flush(display_);
            wl_->destroyQueue(queue_);
            queue_ = nullptr;
        }
    }

    static constexpr RegistryListener kRegistry = {OnGlobal, OnGlobalRemove};
    static constexpr DecorationListener kDecoration = {OnConfigure};

    QWindow& window_;
    // Null when the client library is not loaded. Start then fails before it makes anything, so
    // Release finds nothing to free and never uses it.
    const CWaylandClient* wl_ = CWaylandClient::Get();
    // Borrowed from Qt and never closed here.
    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_proxy* registry_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* decoration_ = nullptr;
    DecorationMode mode_ = DecorationMode::Unknown;
};

// The window's decoration request, by its name (the class has no meta-object
// of its own to look it up by).
CServerDecoration* FindDecoration(QWindow* window) {
    // The cast below rests on the name alone, so no other child of a window may bear it. Only
    // direct children are searched, which keeps out a child window's decoration.
    QObject* found = window != nullptr
                         ? window->findChild<QObject*>(QStringLiteral("quillServerDecoration"),
                                                       Qt::FindDirectChildrenOnly)
                         : nullptr;
    return static_cast<CServerDecoration*>(found);
}

}  // namespace

// True means that the request was sent, not that it was granted; ConfiguredDecorationMode tells
// what the compositor chose.
bool RequestServerDecoration(QWindow* window) {
    if (window == nullptr || !IsWaylandSession()) {
        return false;
    }
    if (CServerDecoration* asked = FindDecoration(window)) {
        return asked->Redecorate();
    }
    auto* decoration = new CServerDecoration(*window);
    if (!decoration->Start()) {
        // Deleted so that the next call starts afresh and does not find a half-made object by its
        // name.
        delete decoration;
        return false;
    }
    return true;
}

// May block for a round trip to the compositor, so it does not suit code that runs often. Unknown
// means no request was made or no answer has come.
DecorationMode ConfiguredDecorationMode(QWindow* window) {
    CServerDecoration* decoration = FindDecoration(window);
    return decoration != nullptr ? decoration->Mode() : DecorationMode::Unknown;
}

// Qt hands out an xdg_popup only for a window that has that role on screen, so a toplevel gives
// false.
bool IsPopupSurface(QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return window != nullptr && native != nullptr && IsWaylandSession() &&
           native->nativeResourceForWindow("xdg_popup", window) != nullptr;
}

#else

// The fixed answers let callers use the same three calls in either build without a conditional of
// their own.
bool IsPopupSurface(QWindow*) {
    return false;
}

bool RequestServerDecoration(QWindow*) {
    return false;
}

DecorationMode ConfiguredDecorationMode(QWindow*) {
    return DecorationMode::Unknown;
}

#endif

}  // namespace quill
