// The full-screen dialog, the input panel state and the document opener.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/ModulePath.h"
#include "platform/qt/FullScreenDialog.h"
#include "platform/qt/InputPanel.h"
#include "platform/qt/OpenDocument.h"
#include "platform/qt/Resources.h"
#include "platform/qt/SoftKeyBar.h"
#include "support/UrlCatcher.h"

namespace quill {
namespace {

// Qt looks for plugins in the program's folder only while nobody else could
// have put one there.
TEST(PluginSearchTest, TheProgramsFolderIsSearchedOnlyWhileItIsTheUsersAlone) {
    // mkdtemp replaces the six X's in this very string, so from the next line on folder holds the
    // name that was really made. It ends without a slash, which is why each call below adds one.
    std::string folder = ModuleFolder() + "plugins-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::filesystem::create_directories(folder + "/platforms");
    std::ofstream(folder + "/platforms/libqplanted.so") << "x";
    // Qt loads nothing but a library's file: others may write the rest.
    std::ofstream(folder + "/platforms/notes.txt") << "x";
    ::chmod((folder + "/platforms/notes.txt").c_str(), 0666);
    std::string why;
    // The first call is the accepted case: no reason comes back and the folder is in the list,
    // although notes.txt in it is open to everyone.
    QStringList paths = PluginSearchPaths(folder + "/", why);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(paths.contains(QString::fromStdString(folder)));
    // Each case opens one thing to other users: the subfolder, the plugin file, then the folder
    // itself. The reason must name exactly that path.
    const struct {
        std::string path;
        mode_t mode;
        std::string reason;
    } cases[] = {
        {folder + "/platforms", 0777, folder + "/platforms is writable by other users"},
        {folder + "/platforms/libqplanted.so", 0666,
         folder + "/platforms/libqplanted.so is writable by other users"},
        {folder, 0777, folder + " is writable by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The old mode is kept and put back at the end of the pass, so that a case never sees what
        // the one before it opened. The mask 07777 there drops the file type bits that st_mode
        // also carries.
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        ::chmod(c.path.c_str(), c.mode);
        paths = PluginSearchPaths(folder + "/", why);
        EXPECT_EQ(why, c.reason);
        EXPECT_FALSE(paths.contains(QString::fromStdString(folder)));
        // A refusal drops just the program's folder; Qt's own plugin folder stays in the list.
        EXPECT_TRUE(paths.contains(QLibraryInfo::path(QLibraryInfo::PluginsPath)));
        ::chmod(c.path.c_str(), before.st_mode & 07777);
    }
    // A plugin folder reached through a link is checked where it leads.
    const std::string open = folder + "-open";
    // The open folder lies beside the checked one, so that the link made below is the one way to
    // it. The reason must name the target and not the link.
    std::filesystem::create_directories(open);
    ::chmod(open.c_str(), 0777);
    std::filesystem::create_directory_symlink(open, folder + "/styles");
    paths = PluginSearchPaths(folder + "/", why);
    EXPECT_EQ(why, open + " is writable by other users");
    EXPECT_FALSE(paths.contains(QString::fromStdString(folder)));
    // Removing a tree deletes a link in it without following it, so the target needs a removal of
    // its own.
    std::filesystem::remove_all(open);
    std::filesystem::remove_all(folder);
}

TEST(FullScreenDialogTest, FillsTheScreenAndDoneClosesWithOk) {
    CFullScreenDialog dialog(nullptr);
    dialog.setWindowTitle("Macros List");
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.isMaximized());
    // The frame is compared, not the client area, since a title bar would take its share of the
    // available space.
    EXPECT_EQ(dialog.frameGeometry().size(),
              QGuiApplication::primaryScreen()->availableGeometry().size());

    ASSERT_NE(dialog.DoneButton(), nullptr);
    QTest::mouseClick(dialog.DoneButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(finished.count(), 1);
    // The signal carries the result code, 1, the same value as QDialog::Accepted.
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    EXPECT_EQ(dialog.result(), 1);
}

TEST(FullScreenDialogTest, FlagsLeaveOutTheDoneButtonAndTheFullScreen) {
    // With flags of 0 the dialog has neither the button nor the maximized state, so it can be
    // given a size like any other.
    CFullScreenDialog dialog(nullptr, 0);
    EXPECT_EQ(dialog.DoneButton(), nullptr);
    dialog.resize(100, 80);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.isMaximized());
}

TEST(FullScreenDialogTest, OverAWindowThatLeavesTheScreenFreeItTakesTheWindowsPlace) {
    QWidget owner;
    owner.setGeometry(100, 80, 300, 400);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    CFullScreenDialog desktop(&owner, FSD_FULL_SCREEN | FSD_OWNER_SIZE);
    // The dialog is never shown here: the constructor alone has to choose its state and geometry
    // from the owner.
    EXPECT_FALSE(desktop.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(desktop.geometry(), owner.geometry());

    // A window that covers its screen, as on a phone: the dialog does too.
    owner.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    // The owner has grown since the first dialog was made, so a new one is needed to see the other
    // choice.
    CFullScreenDialog phone(&owner, FSD_FULL_SCREEN | FSD_OWNER_SIZE);
    EXPECT_TRUE(phone.windowState() & Qt::WindowMaximized);
    // Without an owner there is no place to take, and the dialog falls back to the whole screen.
    CFullScreenDialog unowned(nullptr, FSD_FULL_SCREEN | FSD_OWNER_SIZE);
    EXPECT_TRUE(unowned.windowState() & Qt::WindowMaximized);
}

TEST(FullScreenDialogTest, SoftKeyBarSitsBelowTheBody) {
    CFullScreenDialog dialog(nullptr);
    CSoftKeyBar* bar = dialog.CreateSoftKeyBar(*LoadMenuResource(IDM_MACROS_BAR));
    ASSERT_NE(bar, nullptr);
    // A dialog takes one bar; a second request gives null, and the first bar stays in use below.
    EXPECT_EQ(dialog.CreateSoftKeyBar(*LoadMenuResource(IDM_MACROS_BAR)), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Both bottoms are counted in the dialog's coordinates, and QRect's bottom is top + height - 1
    // on both sides, so equal means flush with the edge.
    EXPECT_EQ(bar->geometry().bottom(), dialog.rect().bottom());
    EXPECT_LE(dialog.Body()->geometry().bottom(), bar->geometry().top());
    EXPECT_GT(dialog.Body()->height(), dialog.height() / 2);
}

TEST(InputPanelTest, HiddenPanelLeavesTheAvailableArea) {
    const InputPanelState state = QueryInputPanel();
    EXPECT_EQ(state.flags, 0u);
    EXPECT_EQ(state.visibleDesktop, QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_TRUE(state.panel.isEmpty());
}

TEST(InputPanelTest, DockedPanelShortensTheVisibleDesktop) {
    const QRect screen(0, 0, 480, 800);
    // The panel is as wide as the screen and ends at 500 + 300 = 800, its lower edge, so it counts
    // as docked and leaves the 500 rows above it.
    const InputPanelState docked = ComputeInputPanelState(screen, true, QRect(0, 500, 480, 300));
    EXPECT_EQ(docked.flags, SIPF_ON | SIPF_DOCKED);
    EXPECT_EQ(docked.visibleDesktop, QRect(0, 0, 480, 500));
    EXPECT_EQ(docked.panel, QRect(0, 500, 480, 300));

    // This panel is 200 wide and ends at y = 300, away from the lower edge. It is on but not
    // docked, and takes nothing from the visible desktop.
    const InputPanelState floating = ComputeInputPanelState(screen, true, QRect(40, 200, 200, 100));
    EXPECT_EQ(floating.flags, SIPF_ON);
    EXPECT_EQ(floating.visibleDesktop, screen);

    // A panel said to be visible but without an area counts as off; one that is not visible takes
    // no space even when its rectangle would dock.
    EXPECT_EQ(ComputeInputPanelState(screen, true, QRect()).flags, 0u);
    EXPECT_EQ(ComputeInputPanelState(screen, false, QRect(0, 500, 480, 300)).visibleDesktop,
              screen);
}

TEST(OpenDocumentTest, OpensTheFileAsALocalUrl) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The spaces and the accented letter have to survive the way into a URL and back.
    const QString path = dir.filePath("quill help é.htm");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    test::UrlCatcher catcher;
    // While the handler is set, Qt hands file URLs to the catcher's Open slot instead of starting
    // a program. It is unset before the catcher goes out of scope.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    OpenDocument(path.toStdU16String());
    OpenDocument(u"");
    QDesktopServices::unsetUrlHandler("file");

    // Two calls were made but one URL arrived, so the second call opened nothing.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(catcher.urls.front().isLocalFile());
    EXPECT_EQ(catcher.urls.front().toLocalFile(), path);
}

}  // namespace
}  // namespace quill
