/*
 * Builds soft key bars from menu resources on a plain widget and drives them as a user would, with
 * mouse clicks, F1 and F2, and as a program would, by item id. The fixture holds the owner window;
 * MakeBar puts a bar on it, shows it and waits until it is on the screen, which the checks of
 * popups and keys need. What a bar sends is read from a spy on CommandSelected, set up before the
 * first press so that no signal is missed. Keys are counted from 0 at the left, and an item is
 * found by its id wherever it sits in the menus.
 */
#include "platform/qt/SoftKeyBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace quill {
namespace {

class SoftKeyBarTest : public ::testing::Test {
protected:
    // Each test gets a new owner of 240 by 320, the numbers that the geometry checks start from.
    void SetUp() override {
        owner_ = std::make_unique<QWidget>();
        owner_->resize(240, 320);
    }

    // The checks in here are EXPECT and not ASSERT, because a fatal check needs a function that
    // returns void. The window is activated last, as the tests then send it function keys.
    CSoftKeyBar* MakeBar(uint32_t menuId) {
        const std::vector<MenuEntry>* keys = LoadMenuResource(menuId);
        EXPECT_NE(keys, nullptr);
        CSoftKeyBar* bar = CSoftKeyBar::Create(owner_.get(), *keys);
        EXPECT_NE(bar, nullptr);
        owner_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(owner_.get()));
        owner_->activateWindow();
        return bar;
    }

    std::unique_ptr<QWidget> owner_;
};

TEST_F(SoftKeyBarTest, CreationFailsWithoutOwnerOrWithTooManyKeys) {
    const std::vector<MenuEntry> keys = *LoadMenuResource(IDM_MAIN_MENU);
    EXPECT_EQ(CSoftKeyBar::Create(nullptr, keys), nullptr);
    EXPECT_EQ(CSoftKeyBar::Create(owner_.get(), {}), nullptr);
    // The main menu fills two keys, so one entry more makes three, which is beyond what a bar
    // takes.
    std::vector<MenuEntry> three = keys;
    three.push_back(MenuEntry{1, u"Third", {}});
    EXPECT_EQ(CSoftKeyBar::Create(owner_.get(), three), nullptr);
}

TEST_F(SoftKeyBarTest, SitsAlongTheBottomEdgeAndFollowsTheOwner) {
    CSoftKeyBar* bar = MakeBar(IDM_MAIN_MENU);
    EXPECT_GT(bar->BarHeight(), 0);
    // With a bar of height h the top must be at 320 - h. After the resize below it must be at 640
    // - h at once, with no event loop run in between.
    EXPECT_EQ(bar->geometry(), QRect(0, 320 - bar->BarHeight(), 240, bar->BarHeight()));
    owner_->resize(480, 640);
    EXPECT_EQ(bar->geometry(), QRect(0, 640 - bar->BarHeight(), 480, bar->BarHeight()));
    ASSERT_EQ(bar->KeyCount(), 2);
    EXPECT_EQ(bar->KeyButton(0)->text(), "Commands");
    EXPECT_EQ(bar->KeyButton(1)->text(), "Menu");
    EXPECT_LT(bar->KeyButton(0)->geometry().right(), bar->KeyButton(1)->geometry().left());
}

TEST_F(SoftKeyBarTest, KeysOpenTheirPopupsAndItemsSendTheirIds) {
    CSoftKeyBar* bar = MakeBar(IDM_MAIN_MENU);
    QSignalSpy spy(bar, &CSoftKeyBar::CommandSelected);

    QTest::mouseClick(bar->KeyButton(1), Qt::LeftButton);
    QMenu* right = bar->KeyMenu(1);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(right->isVisible());
    // The popup opens above the bar.
    EXPECT_LE(right->geometry().bottom(), bar->KeyButton(1)->mapToGlobal(QPoint(0, 0)).y());
    // The popup is closed before going on, so that the item below is triggered with no menu open.
    right->hide();

    QAction* connect = bar->FindItem(40020);  // in the "Server" submenu
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->text(), "Connect");
    connect->trigger();
    ASSERT_EQ(spy.count(), 1);
    // The click on the key came before this trigger, so a count of 1 also shows that the click
    // sent no command.
    EXPECT_EQ(spy.takeFirst().at(0).toUInt(), 40020u);
    EXPECT_EQ(spy.count(), 0);  // opening a popup sends nothing
}

TEST_F(SoftKeyBarTest, FunctionKeysPressTheLeftAndRightKeys) {
    CSoftKeyBar* bar = MakeBar(IDM_MAIN_MENU);
    // The key goes to the owner window, not to the bar: F1 stands for key 0 and F2 for key 1.
    QTest::keyClick(owner_.get(), Qt::Key_F1);
    EXPECT_TRUE(bar->KeyMenu(0)->isVisible());
    EXPECT_FALSE(bar->KeyMenu(1)->isVisible());
    // The first popup is closed so that F2 is tried with no other menu open.
    bar->KeyMenu(0)->hide();
    QTest::keyClick(owner_.get(), Qt::Key_F2);
    EXPECT_TRUE(bar->KeyMenu(1)->isVisible());
    bar->KeyMenu(1)->hide();
}

TEST_F(SoftKeyBarTest, ItemsCanBeGrayedCheckedAndRelabelled) {
    CSoftKeyBar* bar = MakeBar(IDM_MAIN_MENU);
    QSignalSpy spy(bar, &CSoftKeyBar::CommandSelected);

    EXPECT_TRUE(bar->EnableItem(40093, false));
    QAction* add = bar->FindItem(40093);
    EXPECT_FALSE(add->isEnabled());
    add->trigger();
    EXPECT_EQ(spy.count(), 0);  // a grayed item sends nothing
    EXPECT_TRUE(bar->EnableItem(40093, true));
    add->trigger();
    EXPECT_EQ(spy.count(), 1);

    EXPECT_TRUE(bar->CheckItem(40064, true));
    EXPECT_TRUE(bar->FindItem(40064)->isChecked());
    EXPECT_TRUE(bar->CheckItem(40064, false));
    EXPECT_FALSE(bar->FindItem(40064)->isChecked());

    EXPECT_TRUE(bar->SetItemLabel(40101, u"/join #quill"));
    EXPECT_EQ(bar->FindItem(40101)->text(), "/join #quill");

    // An id that is in no menu changes nothing and is reported by false, for each of the three
    // calls.
    EXPECT_FALSE(bar->EnableItem(12345, false));
    EXPECT_FALSE(bar->CheckItem(12345, true));
    EXPECT_FALSE(bar->SetItemLabel(0, u"x"));
}

TEST_F(SoftKeyBarTest, CommandKeysSendAndTheBlankKeyDoesNothing) {
    CSoftKeyBar* bar = MakeBar(IDM_TRAFFIC_BAR);
    QSignalSpy spy(bar, &CSoftKeyBar::CommandSelected);
    // This key has no popup: it sends its own command at once, and F1 does the same, which brings
    // the count to 2.
    QTest::mouseClick(bar->KeyButton(0), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 40086u);
    QTest::keyClick(owner_.get(), Qt::Key_F1);
    EXPECT_EQ(spy.count(), 2);
    // Graying the command must stop the function key as well, so the count stays at 2.
    EXPECT_TRUE(bar->EnableItem(40086, false));
    QTest::keyClick(owner_.get(), Qt::Key_F1);
    EXPECT_EQ(spy.count(), 2);

    auto blankOwner = std::make_unique<QWidget>();
    CSoftKeyBar* blank = CSoftKeyBar::Create(blankOwner.get(), *LoadMenuResource(IDM_BLANK_BAR));
    ASSERT_NE(blank, nullptr);
    QSignalSpy blankSpy(blank, &CSoftKeyBar::CommandSelected);
    ASSERT_EQ(blank->KeyCount(), 1);
    EXPECT_FALSE(blank->KeyButton(0)->isEnabled());
    // Key 0 is there but disabled, and 5 is beyond the single key. Both presses must pass without
    // a command and without a failure.
    blank->PressKey(0);
    blank->PressKey(5);
    EXPECT_EQ(blankSpy.count(), 0);
}

}  // namespace
}  // namespace quill
