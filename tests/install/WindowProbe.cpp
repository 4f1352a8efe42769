// A Qt generic plugin that the installed program loads when the test asks
// (QT_QPA_GENERIC_PLUGINS=quillprobe:<report file>): it waits for the main
// window, writes what it sees, chooses Quick Help (the help window shows the
// page; a document opener of its own would catch a page handed elsewhere), and
// then Quit. The program itself is not changed for the test. It also
// tells whether the sound and TLS libraries are in the process yet (they
// should not be before the first sound and the first TLS connection).

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QGenericPlugin>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

constexpr unsigned kQuickHelp = 40114;
constexpr unsigned kQuit = 40002;

class CWindowProbe : public QObject {
    Q_OBJECT

public:
    explicit CWindowProbe(const QString& report) : report_(report) {
        connect(&poll_, &QTimer::timeout, this, &CWindowProbe::Look);
        poll_.start(20);
        connect(&helpPoll_, &QTimer::timeout, this, &CWindowProbe::LookForHelp);
    }

public slots:
    void Open(const QUrl& url) {
        Write("opened " + url.toLocalFile());
        QDesktopServices::unsetUrlHandler("file");
        Choose(kQuit);
    }

private:
    void Look() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() &&
                QByteArray(window->metaObject()->className()) == "quill::CMainFrame") {
                poll_.stop();
                Write(QStringLiteral("window %1 %2x%3")
                          .arg(window->windowTitle())
                          .arg(window->width())
                          .arg(window->height()));
                Write("desktop-file-name " + QGuiApplication::desktopFileName());
                Write(QStringLiteral("sound-library ") +
                      (Mapped("libQt6Multimedia") ? "loaded" : "not-loaded"));
                Write(QStringLiteral("tls-library ") +
                      (Mapped("libssl") ? "loaded" : "not-loaded"));
                Write(QStringLiteral("image-plugins ") +
                      (Mapped("/imageformats/") ? "loaded" : "not-loaded"));
                QDesktopServices::setUrlHandler("file", this, "Open");
                if (!Choose(kQuickHelp)) {
                    Write("no quick help");
                    Choose(kQuit);
                    return;
                }
                helpPoll_.start(20);
                QTimer::singleShot(10000, this, [this] {
                    if (helpPoll_.isActive()) {
                        helpPoll_.stop();
                        Write("no document opened");
                        Choose(kQuit);
                    }
                });
                return;
            }
        }
    }

    // The help window and the page it shows.
    void LookForHelp() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() ||
                QByteArray(window->metaObject()->className()) != "quill::CHelpDlg") {
                continue;
            }
            const auto* browser = window->findChild<QTextBrowser*>();
            if (browser == nullptr) {
                continue;
            }
            helpPoll_.stop();
            Write("opened " + browser->source().toLocalFile());
            if (auto* dialog = qobject_cast<QDialog*>(window)) {
                dialog->reject();
            }
            Choose(kQuit);
            return;
        }
    }

    bool Choose(unsigned id) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (QAction* action : window->findChildren<QAction*>()) {
                if (action->property("quillCommandId").toUInt() == id) {
                    QTimer::singleShot(0, action, &QAction::trigger);
                    return true;
                }
            }
        }
        return false;
    }

    static bool Mapped(const QByteArray& library) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    }

    void Write(const QString& line) {
        QFile file(report_);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write((line + '\n').toUtf8());
        }
    }

    QString report_;
    QTimer poll_;
    QTimer helpPoll_;
};

class CWindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WindowProbe.json")

public:
    QObject* create(const QString& key, const QString& options) override {
        if (key != QLatin1String("quillprobe")) {
            return nullptr;
        }
        return new CWindowProbe(options);
    }
};

}  // namespace

#include "WindowProbe.moc"
