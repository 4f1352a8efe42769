#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPixmapCache>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/ResourceIds.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/CursorBlink.h"
#include "platform/qt/FontConfigLoad.h"
#include "platform/qt/Resources.h"
#include "settings/Preferences.h"
#include "ui/CommandLine.h"
#include "ui/MainFrame.h"
#include "ui/SingleInstance.h"

namespace {

int g_signalPipe[2] = {-1, -1};

// A session ending or a Ctrl+C quits as the Quit command does, so the server
// sees the quit text and the totals are saved.
void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// With QUILL_TRACE_PAINTS set, the first frame of the window and the paint
// that shows each typed key write their times (steady clock, milliseconds) to
// stderr, for a benchmark to measure start-up and how soon a key shows while
// lines pour in. Each is written once the loop is past the paint, when the
// frame has gone to the window system.
class CFrameTrace final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            keyPending_ = true;
        } else if (event->type() == QEvent::Paint) {
            if (!framed_) {
                framed_ = true;
                Later("frame");
            }
            if (keyPending_ && watched == QApplication::focusWidget()) {
                keyPending_ = false;
                Later("key");
            }
        }
        return false;
    }

private:
    static void Later(const char* what) {
        QTimer::singleShot(0, [what] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "%s %lld\n", what,
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        });
    }

    bool framed_ = false;
    bool keyPending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Large buffers that come and go (the chat view's drawing surface, images
    // of a paint) are mapped and unmapped, as they are by default until the
    // first one is freed: glibc then raises its threshold and keeps them in
    // the heap, where freed ones stay resident. A fixed threshold keeps the
    // peak lower and flat in a flood, for no measurable time.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // A relative runtime folder is to be ignored, as if it were not set.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '/') {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::setlocale(LC_ALL, "");
    // Ready for a signal from the first instant: one that arrives while the
    // window is still being made waits in the pipe until the loop runs.
    const bool signalPipe = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0;
    if (signalPipe) {
        std::signal(SIGTERM, OnTerminate);
        std::signal(SIGINT, OnTerminate);
        std::signal(SIGHUP, OnTerminate);
    }
    quill::SetApplicationIdentity();
    if (quill::AsksForTextOnly(argc, argv)) {
        QCoreApplication text(argc, argv);  // help and version need no display
        return quill::RunCommandLine().value_or(0);
    }
    quill::CFontConfigLoad fontConfig;
    // Qt would look for plugins next to the program too, whoever put them there.
    quill::LimitPluginSearch();
    QApplication app(argc, argv);
    fontConfig.Wait();  // before any text, and before Qt could end anything it uses
    QApplication::setApplicationName("Quill");
    CFrameTrace trace;
    if (qEnvironmentVariableIsSet("QUILL_TRACE_PAINTS")) {
        app.installEventFilter(&trace);
    }
    // Qt's painting spreads large fills and image conversions over the global
    // thread pool, one thread per processor. At a few paints a second of one
    // small window that buys nothing and costs a wake-up of every helper
    // thread per paint; two are plenty.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    // An idle helper would wake after half a minute to end itself, long after
    // the last paint: they wait without a deadline instead.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // The style keeps what it drew (the scroll bar's parts, the icon's sizes)
    // in the pixmap cache, whose clean-up timer then wakes the idle program
    // half a minute after the last line. Drawing those few small parts again
    // costs next to nothing.
    QPixmapCache::setCacheLimit(0);
    const quill::CCursorBlinkLimit blinkLimit;
    if (const std::optional<int> code = quill::RunCommandLine()) {
        return *code;
    }
    QApplication::setWindowIcon(quill::ApplicationIcon());

    quill::CSingleInstance instance;
    // The token the launcher gave this start lets the running window take the
    // focus on Wayland; this start shows no window to use it on.
    if (!instance.Claim(qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString())) {
        return 0;  // the running window was asked to come to the front
    }
    auto frame = std::make_unique<quill::CMainFrame>(quill::GlobalPreferences());
    instance.OnActivationRequest(
        [&frame](const std::string& token) { frame->BringToFront(token); });
    frame->SetQuitHandler([] { QCoreApplication::exit(0); });
    if (!frame->OnCreate()) {
        return 0;
    }
    std::unique_ptr<QSocketNotifier> terminate;
    if (signalPipe) {
        terminate = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, [&frame] {
            char byte;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            frame->OnCommand(quill::ID_QUIT);
        });
    }
    frame->ShowWindow();
    frame->StartUp();
    const int code = app.exec();
    terminate.reset();
    instance.Stop();  // quick_exit below runs no destructor: the socket goes now
    const std::shared_ptr<quill::CNetworkHost> network = frame->Network();
    frame.reset();
    // The window is gone; the network thread still gets its short while to
    // send the quit line and the TLS close before the process ends.
    network->session.WaitClosed(quill::CIrcSession::CLOSE_FLUSH_MS);
    // The network worker is never joined; leave without running static
    // destructors it might still be using.
    std::quick_exit(code);
}
