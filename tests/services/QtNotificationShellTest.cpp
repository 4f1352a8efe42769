// The notification rules with the real sound player and balloon behind them.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "platform/ModulePath.h"
#include "services/Notifications.h"
#include "services/qt/QtNotificationShell.h"
#include "settings/Preferences.h"
#include "support/EventuallyTrue.h"

namespace quill {
namespace {

// Takes one shell through a new-message sound, a private message with the window active and one
// with it inactive. The order matters, because the sound and bus counts add up from step to step.
TEST(QtNotificationShellTest, RulesReachThePlayerAndTheBalloon) {
    int busOpened = 0;
    // The shell gets a function instead of a ready connection, so the counter shows when the bus
    // is first asked for. No connection is registered under this name, so Qt returns an
    // unconnected one and the balloon has to use its fallback window.
    CQtNotificationShell shell([&busOpened] {
        ++busOpened;
        return QDBusConnection(QStringLiteral("quill-no-bus"));
    });
    CNotifications notifications(shell, DataFolders());
    QSignalSpy sounds(&shell.Player(), &CSoundPlayer::SoundChosen);

    CPreferences prefs;
    PreferenceValues v = prefs.GetValues();
    v.NewMsgSound = 1;
    v.SndFile = DEFAULT_SOUND_FILE;  // no such file beside the test program
    v.PvtMsgSound = 1;
    v.PvtSndFile = u"/nonexistent/quill-private.wav";
    v.PvtBalloon = 1;
    prefs.SetValues(v);

    notifications.PlayNewMessageSound(prefs);
    ASSERT_EQ(sounds.count(), 1);
    EXPECT_EQ(sounds.at(0).at(0).value<SoundOutcome>(), SoundOutcome::PlayedBuiltIn);
    ASSERT_EVENTUALLY(!shell.Player().IsBusy(), 5000);
    notifications.RemoveBalloon();
    EXPECT_EQ(busOpened, 0);  // sounds and removing no balloon need no bus

    notifications.NotifyPrivateMessage(prefs, true, u"bob", u"hi");
    ASSERT_EQ(sounds.count(), 2);
    // A private sound file that is missing ends in DefaultSound, while the missing default file
    // above ended in PlayedBuiltIn.
    EXPECT_EQ(sounds.at(1).at(0).value<SoundOutcome>(), SoundOutcome::DefaultSound);
    EXPECT_EQ(shell.Balloon().FallbackWindow(), nullptr);  // the window was active

    notifications.NotifyPrivateMessage(prefs, false, u"bob", u"hi");
    QWidget* window = shell.Balloon().FallbackWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(busOpened, 1);
    EXPECT_EQ(window->findChild<QLabel*>("balloonNick")->text(), "bob:");
    notifications.RemoveBalloon();
    // The pointer is used after the removal, so the balloon has to hide its window here and not
    // delete it.
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace quill
