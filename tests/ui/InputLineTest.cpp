// The input line as a user drives it: keys typed into the real widget, the
// lines a loopback server receives, the lines the tabs show, the beep.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <map>

#include "base/Strings.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/SoftKeyBar.h"
#include "settings/Preferences.h"
#include "support/LoopbackWindow.h"
#include "support/WindowSupport.h"
#include "ui/InputLineFixture.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

using namespace quill;

namespace {

using test::Q;

class InputLineTest : public test::CInputLineFixture {};

// ---- sending the line ----

TEST_F(InputLineTest, ABeepFlashesTheInputLinesFrameBriefly) {
    Type(QStringLiteral("hello"));  // a message in the System tab is refused
    ASSERT_EQ(beeps, 1);
    EXPECT_TRUE(frame->VisualBellShown());
    EXPECT_FALSE(Line()->styleSheet().isEmpty());
    Type(QString());  // a second refusal while the first flash shows
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(test::PumpUntil([&] { return !frame->VisualBellShown(); }, 5000));
    EXPECT_TRUE(Line()->styleSheet().isEmpty());
    EXPECT_EQ(Line()->text(), "hello");
}

TEST_F(InputLineTest, LongLinesAreCutAndTheRestStaysToBeSent) {
    Connect();
    Open(u"#c");
    const QString text = QString(600, 'a');
    Line()->setText(text);
    QTest::keyClick(Line(), Qt::Key_Return);
    EXPECT_EQ(Wire(), "PRIVMSG #c :" + std::string(510, 'a') + "\r\n");
    EXPECT_EQ(frame->LastMessages().back().size(), 510u);
    EXPECT_EQ(Line()->text(), QString(90, 'a'));
    QTest::keyClick(Line(), Qt::Key_Return);
    EXPECT_EQ(Wire(), "PRIVMSG #c :" + std::string(90, 'a') + "\r\n");
    EXPECT_EQ(Line()->text(), "");

    // A surrogate pair across the cut goes whole into the next line.
    Line()->setText(QString(509, 'b') + QString::fromUtf8("\xF0\x9F\x98\x80") + "c");
    QTest::keyClick(Line(), Qt::Key_Return);
    EXPECT_EQ(Wire(), "PRIVMSG #c :" + std::string(509, 'b') + "\r\n");
    EXPECT_EQ(Line()->text(), QString::fromUtf8("\xF0\x9F\x98\x80") + "c");

    // Lines given to the interpreter directly are cut at 511 characters.
    frame->ExecuteInput(u"/" + WideString(600, u'x'));
    EXPECT_EQ(Wire(), std::string(510, 'x') + "\r\n");
}

TEST_F(InputLineTest, ExecuteInputLeavesWhatTheUserTypesAlone) {
    Connect();
    QTest::keyClicks(Line(), "half typed");
    frame->ExecuteInput(u"/join #a");
    frame->ExecuteInput(u"/whois");  // cleared for a typed line: nothing here
    EXPECT_EQ(Wire(), "JOIN #a\r\n");
    EXPECT_EQ(Line()->text(), "half typed");
    frame->ExecuteInput(u"hello");  // in the System tab: a beep, nothing else
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(Line()->text(), "half typed");
    EXPECT_EQ(Wire(), "");
}

// ---- Last Messages ----

TEST_F(InputLineTest, LastMessagesKeepTheTenMostRecentLines) {
    constexpr uint32_t ids[] = {40101, 40102, 40103, 40104, 40110,
                                40105, 40111, 40106, 40112, 40107};
    for (uint32_t id : ids) {
        EXPECT_EQ(Item(id)->text(), "<empty>");
        EXPECT_FALSE(Item(id)->isEnabled());
    }
    Open(u"#c");
    for (int i = 1; i <= 11; ++i) {
        Type(QString("line%1").arg(i));
    }
    EXPECT_EQ(Item(40101)->text(), "line11");
    EXPECT_EQ(Item(40110)->text(), "line7");  // item "4"
    EXPECT_EQ(Item(40107)->text(), "line2");
    EXPECT_TRUE(Item(40107)->isEnabled());
    EXPECT_EQ(frame->LastMessages().front(), u"line2");

    frame->OnCommand(40107);  // recalled, nothing sent
    EXPECT_EQ(Line()->text(), "line2");
    frame->OnCommand(40101);
    EXPECT_EQ(Line()->text(), "line11");
    Line()->clear();

    // Refused lines count too; labels are cut and show "&" as typed.
    Tabs().SelectTab(0);
    Type("oops");
    EXPECT_EQ(Item(40101)->text(), "oops");
    EXPECT_EQ(Line()->text(), "oops");
    Line()->clear();
    Tabs().SelectTab(1);
    Type("abcdefghijklmnopqrstuvwxyz");
    Type("a&b");
    EXPECT_EQ(Item(40102)->text(), "abcdefghijklmnopqrst");
    EXPECT_EQ(Item(40101)->text(), "a&&b");
    EXPECT_EQ(frame->LastMessages().back(), u"a&b");
}

// ---- keys ----

TEST_F(InputLineTest, ArrowsSwitchTabsInAnEmptyLineArrowsAndPageKeysScrollTheView) {
    Open(u"#a");
    Open(u"#b");
    Tabs().SelectTab(1);
    QTest::keyClick(Line(), Qt::Key_Left);
    EXPECT_EQ(Tabs().CurrentIndex(), 0);
    QTest::keyClick(Line(), Qt::Key_Left);  // the first tab stays
    EXPECT_EQ(Tabs().CurrentIndex(), 0);
    QTest::keyClick(Line(), Qt::Key_Right);
    QTest::keyClick(Line(), Qt::Key_Right);
    QTest::keyClick(Line(), Qt::Key_Right);  // the last tab stays
    EXPECT_EQ(Tabs().CurrentIndex(), 2);

    // With text the arrows move the caret.
    QTest::keyClicks(Line(), "ab");
    QTest::keyClick(Line(), Qt::Key_Left);
    EXPECT_EQ(Line()->cursorPosition(), 1);
    EXPECT_EQ(Tabs().CurrentIndex(), 2);
    QTest::keyClick(Line(), Qt::Key_Right);
    EXPECT_EQ(Line()->cursorPosition(), 2);
    EXPECT_EQ(Tabs().CurrentIndex(), 2);

    // Up and down scroll the current view and leave the caret.
    CChatView* view = Tabs().CurrentView();
    for (int i = 0; i < 80; ++i) {  // below the view's line cap
        Tabs().AppendToTab(u"#b", u"line");
    }
    QApplication::processEvents();  // painted once, so the view knows its line height
    view->ScrollTo(0, false);       // the oldest lines at the top
    QTest::keyClick(Line(), Qt::Key_Down);
    const int down = view->ScrollOffset();
    EXPECT_LT(down, 0);
    QTest::keyClick(Line(), Qt::Key_Down);
    EXPECT_LT(view->ScrollOffset(), down);
    QTest::keyClick(Line(), Qt::Key_Up);
    EXPECT_EQ(view->ScrollOffset(), down);

    // Page Up and Page Down scroll it by the view's height (long lines make
    // the tab three pages and more, below the line cap).
    WideString longLine;
    for (int i = 0; i < 60; ++i) {
        longLine += u"words ";
    }
    for (int i = 0; i < 90 && view->DocumentHeight() < 4 * view->ClientHeight(); ++i) {
        Tabs().AppendToTab(u"#b", longLine);
    }
    view->ScrollTo(0, false);
    QTest::keyClick(Line(), Qt::Key_PageDown);
    EXPECT_EQ(view->ScrollOffset(), -view->ClientHeight());
    QTest::keyClick(Line(), Qt::Key_PageDown);
    EXPECT_EQ(view->ScrollOffset(), -2 * view->ClientHeight());
    QTest::keyClick(Line(), Qt::Key_PageUp);
    EXPECT_EQ(view->ScrollOffset(), -view->ClientHeight());
    EXPECT_EQ(Line()->cursorPosition(), 2);
    EXPECT_EQ(Line()->text(), "ab");
}

// ---- the hold menu ----

struct SeenMenu {
    bool shown = false;
    std::vector<QString> labels;       // the top level, "" for a separator
    std::map<uint32_t, bool> enabled;  // every command item, submenus included
};

void Collect(QMenu* menu, SeenMenu& seen, bool top) {
    for (QAction* action : menu->actions()) {
        if (top) {
            seen.labels.push_back(action->isSeparator() ? QString() : action->text());
        }
        if (action->menu() != nullptr) {
            Collect(action->menu(), seen, false);
        } else if (!action->isSeparator()) {
            seen.enabled[action->data().toUInt()] = action->isEnabled();
        }
    }
}

class HoldMenuTest : public InputLineTest {
protected:
    // Presses on the input line; while the edit menu is up, reads it and picks
    // `choose` with the keyboard, or closes it.
    SeenMenu Press(Qt::MouseButton button, uint32_t choose = 0, bool quickTap = false) {
        SeenMenu seen;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || seen.shown) {
                return;
            }
            seen.shown = true;
            Collect(menu, seen, true);
            for (QAction* action : menu->actions()) {
                if (choose != 0 && action->data().toUInt() == choose) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            menu->close();
        });
        poll.start();
        const QPointF local(5, 5);
        const QPointF global = Line()->mapToGlobal(local);
        EXPECT_TRUE(test::GiveRecentInput());
        if (quickTap) {
            QCoreApplication::postEvent(
                Line(), new QMouseEvent(QEvent::MouseButtonRelease, local, global, button,
                                        Qt::NoButton, Qt::NoModifier));
        }
        QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
        QApplication::sendEvent(Line(), &press);
        poll.stop();
        return seen;
    }
};

struct GrayCase {
    const char* label;
    const char* text;
    bool typed;  // typed key by key (undoable) or set at once
    int selectionStart;
    int selectionLength;  // 0: caret at the end
    bool undo, cut, copy, del, selectAll;
};

const GrayCase kGray[] = {
    {"EmptyLine", "", true, 0, 0, false, false, false, false, false},
    {"CaretAfterTyping", "abc", true, 0, 0, true, false, false, false, true},
    {"SetTextCannotUndo", "abc", false, 0, 0, false, false, false, false, true},
    {"AllSelected", "abc", true, 0, 3, true, true, true, true, false},
    {"PartSelected", "abc", true, 1, 1, true, true, true, true, true},
    {"TailSelected", "abc", true, 1, 2, true, true, true, true, true},
};

TEST_F(HoldMenuTest, GrayRulesFollowTheLine) {
    for (const GrayCase& c : kGray) {
        SCOPED_TRACE(c.label);
        Line()->setText(c.typed ? "" : c.text);  // setting the text leaves nothing to undo
        if (c.typed) {
            QTest::keyClicks(Line(), c.text);
        }
        if (c.selectionLength > 0) {
            Line()->setSelection(c.selectionStart, c.selectionLength);
        }
        const SeenMenu seen = Press(Qt::RightButton);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.enabled.at(57643), c.undo);
        EXPECT_EQ(seen.enabled.at(57635), c.cut);
        EXPECT_EQ(seen.enabled.at(57634), c.copy);
        EXPECT_EQ(seen.enabled.at(40130), c.del);
        EXPECT_EQ(seen.enabled.at(40131), c.selectAll);
        for (uint32_t always : {57637u, 40137u, 40138u, 40139u, 40140u}) {
            EXPECT_TRUE(seen.enabled.at(always)) << always;
        }
        EXPECT_EQ(Line()->text(), c.text);  // showing the menu changed nothing
    }
}

TEST_F(HoldMenuTest, MenuHasTheEditItemsAndSendsTheChosenOne) {
    const SeenMenu empty = Press(Qt::RightButton);
    ASSERT_TRUE(empty.shown);
    EXPECT_EQ(empty.labels,
              (std::vector<QString>{"&Undo", "", "C&ut", "&Copy", "&Paste", "Paste Font C&odes",
                                    "&Delete", "", "Select &All"}));

    QTest::keyClicks(Line(), "hello");
    const SeenMenu chosen = Press(Qt::RightButton, 40131);
    ASSERT_TRUE(chosen.shown);
    EXPECT_EQ(Line()->selectedText(), "hello");
    EXPECT_TRUE(Line()->hasFocus() || !frame->isActiveWindow());
}

TEST_F(HoldMenuTest, AHeldPressOpensTheMenuAQuickTapDoesNot) {
    QTest::keyClicks(Line(), "hello");
    EXPECT_FALSE(Press(Qt::LeftButton, 0, true).shown);
    EXPECT_TRUE(Press(Qt::LeftButton).shown);  // held until the hold time passes
    EXPECT_FALSE(Press(Qt::MiddleButton, 0, true).shown);
}

// ---- edit, font code and text command items ----

TEST_F(InputLineTest, TextCommandItemsInsertInPlaceOfTheSelection) {
    const std::pair<uint32_t, const char*> items[] = {
        {40015, "/j "},     {40016, "/me "},     {40017, "/mode "},
        {40027, "/part "},  {40029, "/notice "}, {40060, "/nick "},
        {40062, "/topic "}, {40063, "/query "},  {40065, "/away "},
    };
    for (const auto& [id, text] : items) {
        Line()->setText("xyz#chan");
        Line()->setSelection(0, 3);
        frame->OnCommand(id);
        EXPECT_EQ(Line()->text(), QString(text) + "#chan") << id;
        frame->OnCommand(57643);
        EXPECT_EQ(Line()->text(), "xyz#chan") << id;  // one undoable change
    }
}

TEST_F(InputLineTest, FontCodesReplaceTheSelection) {
    Line()->setText("abc");
    Line()->setSelection(0, 3);
    frame->OnCommand(40138);
    EXPECT_EQ(Line()->text(), QString(QChar(0x02)));
    frame->OnCommand(40139);
    frame->OnCommand(40140);
    EXPECT_EQ(Line()->text(), QString(QChar(0x02)) + QChar(0x1F) + QChar(0x0F));
    EXPECT_FALSE(frame->OnInputLineCommand(40137));  // the colour picker is not here
    EXPECT_FALSE(frame->OnInputLineCommand(12345));
}

TEST_F(InputLineTest, SelectAllDeleteUndoAndTheClipboard) {
    QTest::keyClicks(Line(), "hello");
    frame->OnCommand(40130);  // nothing selected: nothing deleted
    EXPECT_EQ(Line()->text(), "hello");
    frame->OnCommand(40131);
    EXPECT_EQ(Line()->selectedText(), "hello");
    frame->OnCommand(40130);
    EXPECT_EQ(Line()->text(), "");
    frame->OnCommand(57643);
    EXPECT_EQ(Line()->text(), "hello");

    Line()->setSelection(1, 3);
    frame->OnCommand(57634);
    EXPECT_EQ(QApplication::clipboard()->text(), "ell");
    EXPECT_EQ(Line()->text(), "hello");
    frame->OnCommand(57635);
    EXPECT_EQ(Line()->text(), "ho");
    Line()->setCursorPosition(2);
    frame->OnCommand(57637);
    EXPECT_EQ(Line()->text(), "hoell");
}

TEST_F(InputLineTest, FontCodesReachTheWireAndTheEcho) {
    Connect();
    Open(u"#c");
    frame->OnCommand(40138);
    Type("hi");
    EXPECT_EQ(Wire(), "PRIVMSG #c :\x02hi\r\n");
    EXPECT_NE(LastLine(u"#c").find(u")</font>: <b>hi</b>"), std::u16string::npos);

    QTest::keyClicks(Line(), "/me ");
    frame->OnCommand(40139);
    Type("waves<3");
    EXPECT_EQ(Wire(),
              "PRIVMSG #c :\x01"
              "ACTION \x1Fwaves<3\x01\r\n");
    EXPECT_NE(LastLine(u"#c").find(u"<font color=\"orange\">* <u>waves&lt;3</u></font>"),
              std::u16string::npos)
        << Q(LastLine(u"#c")).toStdString();

    // The echo of a notice shows its text without the codes.
    QTest::keyClicks(Line(), "/notice bob ");
    frame->OnCommand(40138);
    Type("hi");
    EXPECT_EQ(Wire(), "NOTICE bob :\x02hi\r\n");
    EXPECT_NE(LastLine(u"#c").find(u"<font color=\"maroon\"> hi</font>"), std::u16string::npos);
}

}  // namespace

namespace {

// ---- desktop keyboard and mouse ----

TEST_F(InputLineTest, ShortcutsMoveBetweenTabsRunCommandsAndShowInTheMenus) {
    Open(u"#a");
    Open(u"#b");
    Open(u"bob");
    QTest::keyClick(Line(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#b");
    QTest::keyClick(Line(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"bob");
    QTest::keyClick(Line(), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
    QTest::keyClick(Line(), Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#b");
    QTest::keyClick(Line(), Qt::Key_0, Qt::AltModifier);  // no tenth tab: nothing
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#b");

    // The font codes go in at the caret, ahead of the line's own Ctrl+K and Ctrl+U.
    QTest::keyClicks(Line(), "ab");
    QTest::keyClick(Line(), Qt::Key_Left);
    QTest::keyClick(Line(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(Line(), Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(Line(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Line()->text(), QString("a\x02\x1f\x0f"
                                      "b"));
    Line()->clear();

    // Ctrl+W closes the current tab (a channel while offline goes at once).
    Tabs().SelectTabByName(u"bob");
    QTest::keyClick(Line(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(Tabs().FindTab(u"bob"), -1);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");

    const std::pair<uint32_t, const char*> shown[] = {
        {40025, "Ctrl+W"}, {40002, "Ctrl+Q"}, {40137, "Ctrl+K"}, {40138, "Ctrl+B"},
        {40139, "Ctrl+U"}, {40140, "Ctrl+O"}, {40011, "Alt+1"},  {40014, "Alt+5"},
    };
    for (const auto& [id, key] : shown) {
        EXPECT_EQ(Item(id)->shortcut().toString(), key) << id;
    }
}

TEST_F(InputLineTest, TabCompletesTheNickBeforeTheCaretAndCyclesThroughMatches) {
    Connect();
    // The channel's members as the server lists them.
    CIrcSession& session = frame->Session();
    std::string names = ":srv 353 me = #c :me @Alice alfred +bob\r\n";
    session.SplitLines(names);
    Open(u"#c");
    QTest::keyClicks(Line(), "al");
    QTest::keyClick(Line(), Qt::Key_Tab);
    EXPECT_EQ(Line()->text(), "alfred: ");  // at the start of the line: ": "
    EXPECT_TRUE(Line()->hasFocus() || !frame->isActiveWindow());
    QTest::keyClick(Line(), Qt::Key_Tab);
    EXPECT_EQ(Line()->text(), "Alice: ");  // again: the next match
    QTest::keyClick(Line(), Qt::Key_Tab);
    EXPECT_EQ(Line()->text(), "alfred: ");  // and round
    QTest::keyClicks(Line(), "hi B");
    QTest::keyClick(Line(), Qt::Key_Tab);
    EXPECT_EQ(Line()->text(), "alfred: hi bob ");  // inside the line: a blank
    QTest::keyClicks(Line(), "zz");
    const int beepsBefore = beeps;
    QTest::keyClick(Line(), Qt::Key_Tab);  // no match: the line stays, a beep
    EXPECT_EQ(Line()->text(), "alfred: hi bob zz");
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_EQ(QApplication::focusWidget() == Line(), frame->isActiveWindow());
}

}  // namespace

namespace {

TEST_F(InputLineTest, CtrlCCopiesTheChatSelectionUnlessTheLineHasOne) {
    Open(u"#c");
    Tabs().AppendToTab(u"#c", u"alpha beta");
    CChatView* view = Tabs().CurrentView();
    const int y = 1 + view->LineHeight() / 2;
    const QPoint from(3, y);
    const QPoint to(view->ClientWidth() - 5, y);
    QTimer::singleShot(20, view, [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapToGlobal(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    });
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_TRUE(view->HasSelection());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Line(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha beta");
    // Text selected in the line is what Copy takes then.
    Line()->setText("typed");
    Line()->selectAll();
    QTest::keyClick(Line(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "typed");
}

}  // namespace
