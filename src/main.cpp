#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <memory>

#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/SingleInstance.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quill");

    quill::CSingleInstance instance;
    if (!instance.Claim()) {
        return 0;  // the running window was asked to come to the front
    }
    auto frame = std::make_unique<quill::CMainFrame>(quill::GlobalPreferences());
    instance.OnActivationRequest([&frame] { frame->BringToFront(); });
    frame->SetQuitHandler([] { QCoreApplication::exit(0); });
    if (!frame->OnCreate()) {
        return 0;
    }
    frame->show();
    const int code = app.exec();
    frame.reset();
    // The network worker is never joined; leave without running static
    // destructors it might still be using.
    std::quick_exit(code);
}
