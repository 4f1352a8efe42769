// The macros list as a user drives it: the real dialog offscreen over a
// settings file of the test's own, and through the real window's commands.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/qt/MessageBeep.h"
#include "platform/qt/SoftKeyBar.h"
#include "platform/store/Store.h"
#include "settings/MacroList.h"
#include "settings/Preferences.h"
#include "settings/VORegistry.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/dialogs/MacrosDlg.h"

using namespace quill;
using namespace std::string_view_literals;

namespace {

// These ids are used in two ways: the tests pass them to OnCommand as if a command had been
// chosen, and they look for them in the data of the popup's actions to pick one.
constexpr uint32_t ID_PASTE = quill::ID_MACRO_PASTE;
constexpr uint32_t ID_ADD = quill::ID_MACRO_ADD;
constexpr uint32_t ID_EDIT = quill::ID_MACRO_EDIT;
constexpr uint32_t ID_DELETE = quill::ID_MACRO_DELETE;
constexpr uint32_t ID_CLOSE = quill::ID_LIST_CLOSE;

using test::Q;

// Gives "ma", "mb" and so on, one letter per entry, so 25 ends at "my" and 20 at "mt". The texts
// are already in sorted order, which lets a test compare them directly with the sorted list.
// Counts above 26 would run past the letter z.
std::vector<WideString> Numbered(int count) {
    std::vector<WideString> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(u"m" + WideString(1, static_cast<char16_t>(u'a' + i)));
    }
    return list;
}

// Runs the dialog modally; `act` drives it once it is up. A dialog that `act`
// leaves open is closed with "Close", and the test fails.
template <typename Dialog, typename Run>
auto RunWhileUp(Dialog& dialog, Run run, const std::function<void()>& act) {
    bool acted = false;
    // Has to be set up before run(), because run() does not return until the dialog is closed.
    test::WhenModalShown<Dialog>([&](Dialog& shown) {
        EXPECT_EQ(&shown, &dialog);
        act();
        acted = true;
        // An ASSERT_ that fails inside `act` returns from that lambda only and can leave the
        // dialog up. Without the reject, run() would then wait forever.
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog.reject();
        }
    });
    auto result = run();
    // Catches a run that came back without `act` having been carried out, which would otherwise
    // pass with its checks skipped.
    EXPECT_TRUE(acted);
    return result;
}

// Gives each test a fresh temporary directory and a beep counter. A test stores data, opens the
// dialog over it, runs it with a lambda as the user, and then reads the file again.
class MacrosDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Only the name is set here. A test that stores nothing, such as the one for Add, starts
        // without a settings file.
        path = dir.filePath("registry").toStdString();
        SetMessageBeepObserver([this] { ++beeps; });
    }
    // The observer captures this fixture, so it has to be gone before the fixture is destroyed.
    void TearDown() override { SetMessageBeepObserver({}); }

    // The settings file as a previous run left it.
    void StoreData(std::u16string_view macros) {
        // A store of its own, flushed before it goes out of scope, so that the one made later in
        // Open() finds the data in the file.
        CStore file(path);
        ASSERT_TRUE(file.Set(QUILL_REGISTRY_KEY, u"macros",
                             StoreValue{StoreType::MultiString, 0, WideString(macros)}));
        ASSERT_TRUE(file.Flush());
    }
    // Builds the multi-string form: each entry with a null after it, then one more null at the
    // end. "one" and "two" become one\0two\0\0, which is 9 units.
    void StoreEntries(const std::vector<WideString>& entries) {
        WideString data;
        for (const WideString& e : entries) {
            data += e + u'\0';
        }
        StoreData(data + u'\0');
    }
    // What a new start of the program reads from the file.
    std::vector<WideString> InFile() const {
        // Reads through a new store and not through `store`, so a change that the dialog holds
        // only in memory does not show up here.
        CStore file(path);
        return LoadMacroList(file);
    }

    // The store is a member so that it outlives the dialog, which is a local of the test. Another
    // call replaces the store, so the dialog from the call before must be gone by then.
    std::unique_ptr<CMacrosDlg> Open() {
        store = std::make_unique<CStore>(path);
        return std::make_unique<CMacrosDlg>(nullptr, *store);
    }

    // Takes the texts from the top row down, so comparing the result checks the order on screen as
    // well as the contents.
    static std::vector<WideString> Rows(const CMacrosDlg& dialog) {
        std::vector<WideString> rows;
        for (int r = 0; r < dialog.List()->rowCount(); ++r) {
            rows.push_back(dialog.List()->item(r, 0)->text().toStdU16String());
        }
        return rows;
    }
    // The text must match exactly one row; a missing or a doubled entry fails the test. The
    // assertion leaves only this helper, so the caller goes on with the selection as it was.
    static void Select(CMacrosDlg& dialog, std::u16string_view text) {
        const auto found = dialog.List()->findItems(Q(text), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << "no entry " << WideToUtf8(WideString(text));
        dialog.List()->setCurrentItem(found.front());
    }
    // The editor of the label being edited, which has the keyboard focus.
    static QLineEdit* Editor(const CMacrosDlg& dialog) {
        // Asks the dialog and not the application, because a window remembers its focus child even
        // while it is not the active window.
        auto* editor = qobject_cast<QLineEdit*>(dialog.focusWidget());
        EXPECT_NE(editor, nullptr);
        return editor;
    }

    // The result holds the pasted text, or no value when the dialog was closed without a paste.
    std::optional<WideString> Run(CMacrosDlg& dialog, const std::function<void()>& act) {
        return RunWhileUp(
            dialog, [&] { return dialog.Run(); }, act);
    }

    // Declared before `store`, so it is destroyed after it and the directory is removed only when
    // the store is gone.
    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<CStore> store;
    // Counts on over several runs of the dialog in one test, so later checks expect the running
    // total.
    int beeps = 0;
};

TEST_F(MacrosDlgTest, StoredValueWithEmptyPiecesGivesTwoEntries) {
    // The sv suffix keeps the nulls in the text; a plain literal would end at the first one. The
    // pieces are "a", "", "b" and more empty ones, so loading must skip an empty piece and not
    // take it for the end.
    StoreData(u"a\0\0b\0\0\0"sv);
    auto dialog = Open();
    EXPECT_EQ(dialog->Macros(), (std::vector<WideString>{u"a", u"b"}));
    Run(*dialog, [&] {
        EXPECT_EQ(Rows(*dialog), (std::vector<WideString>{u"a", u"b"}));
        EXPECT_EQ(dialog->windowTitle(), "Macros List");
        EXPECT_EQ(dialog->List()->horizontalHeaderItem(0)->text(), "Macros List");
        EXPECT_TRUE(dialog->List()->showGrid());
        // A loaded machine may activate the window a little after it shows.
        ASSERT_TRUE(test::WaitActive(*dialog));
        // The application has a focus widget only while one of its windows is active, hence the
        // wait before this check.
        EXPECT_EQ(QApplication::focusWidget(), dialog->List());
        dialog->OnCommand(ID_CLOSE);
    });
}

TEST_F(MacrosDlgTest, TwentyFiveLoadedKeepTwentyAndTheNextAddBeeps) {
    StoreEntries(Numbered(25));
    auto dialog = Open();
    // Loading takes more than the limit of 20; the surplus is dropped only when the dialog closes.
    ASSERT_EQ(dialog->Macros().size(), 25u);
    Run(*dialog, [&] {
        EXPECT_EQ(dialog->List()->rowCount(), 25);
        dialog->OnCommand(ID_ADD);  // already more than can be kept
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(dialog->List()->rowCount(), 25);
        dialog->OnCommand(ID_CLOSE);
    });
    EXPECT_EQ(dialog->Macros(), Numbered(20));
    EXPECT_EQ(InFile(), Numbered(20));

    // The same dialog object runs a second time, now with the 20 entries that were kept.
    Run(*dialog, [&] {
        EXPECT_EQ(dialog->List()->rowCount(), 20);
        dialog->OnCommand(ID_ADD);  // the 21st
        EXPECT_EQ(beeps, 2);
        EXPECT_FALSE(dialog->Editing());
        EXPECT_EQ(dialog->List()->rowCount(), 20);
        dialog->OnCommand(ID_DELETE);  // nothing selected: nothing happens
        EXPECT_EQ(dialog->List()->rowCount(), 20);
        Select(*dialog, u"ma");
        dialog->OnCommand(ID_DELETE);  // at once, without a question
        EXPECT_EQ(dialog->List()->rowCount(), 19);
        dialog->OnCommand(ID_ADD);  // room again
        EXPECT_EQ(beeps, 2);
        EXPECT_TRUE(dialog->Editing());
        // Escape goes to the editor and ends only the edit. The new entry stays with its first
        // text, "empty".
        QTest::keyClick(Editor(*dialog), Qt::Key_Escape);
        dialog->OnCommand(ID_CLOSE);
    });
    // Without "ma", 19 entries from "mb" to "mt" remain. "empty" sorts before them, which makes 20
    // again, so nothing is cut off on closing.
    std::vector<WideString> expected = Numbered(20);
    expected.erase(expected.begin());
    expected.insert(expected.begin(), u"empty");
    EXPECT_EQ(InFile(), expected);
}

TEST_F(MacrosDlgTest, AddThenAnEmptyEditKeepsEmptyAndEnterOnlyEndsTheEdit) {
    auto dialog = Open();
    Run(*dialog, [&] {
        dialog->OnCommand(ID_ADD);
        ASSERT_TRUE(dialog->Editing());
        ASSERT_NE(Editor(*dialog), nullptr);
        EXPECT_EQ(Editor(*dialog)->text(), "empty");
        Editor(*dialog)->clear();
        QTest::keyClick(Editor(*dialog), Qt::Key_Return);
        // The edit may end only after the key event has been handled, so events are processed
        // until it has.
        ASSERT_TRUE(test::PumpUntil([&] { return !dialog->Editing(); }));
        EXPECT_TRUE(dialog->isVisible());  // Enter ended the edit, not the dialog
        EXPECT_EQ(Rows(*dialog), (std::vector<WideString>{u"empty"}));

        // A new text goes to its place in the order; Done (OK) then closes.
        dialog->OnCommand(ID_ADD);
        // The new label's "empty" is selected when its editor opens, so typing replaces it and
        // nothing has to be cleared.
        QTest::keyClicks(Editor(*dialog), "apple");
        dialog->accept();  // OK while the label is edited does nothing
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->Editing());
        QTest::keyClick(Editor(*dialog), Qt::Key_Return);
        ASSERT_TRUE(test::PumpUntil([&] { return !dialog->Editing(); }));
        EXPECT_EQ(Rows(*dialog), (std::vector<WideString>{u"apple", u"empty"}));
        QTest::keyClick(dialog->List(), Qt::Key_Return);  // Enter in the list is OK
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_EQ(InFile(), (std::vector<WideString>{u"apple", u"empty"}));
}

TEST_F(MacrosDlgTest, EditChangesTheSelectedEntryAndEveryWayOutSaves) {
    StoreEntries({u"one", u"two"});
    auto dialog = Open();
    Run(*dialog, [&] {
        dialog->OnCommand(ID_EDIT);  // nothing selected
        EXPECT_FALSE(dialog->Editing());
        Select(*dialog, u"two");
        dialog->OnCommand(ID_EDIT);
        ASSERT_TRUE(dialog->Editing());
        Editor(*dialog)->setText("zero");
        // Cancel while editing keeps what was typed, then saves.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        // Escape went to the dialog here and not to the editor, where it would have ended the edit
        // alone.
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_FALSE(dialog->Editing());
    EXPECT_EQ(InFile(), (std::vector<WideString>{u"one", u"zero"}));

    // Closing again with nothing changed must leave the saved entries as they are.
    Run(*dialog, [&] {
        dialog->close();  // the window's close button
    });
    EXPECT_EQ(InFile(), (std::vector<WideString>{u"one", u"zero"}));
}

// Counted in units: the long entry is the buffer size less 7, its null adds 1, "abc" with its null
// adds 4, and 2 are left for the end, which gives the buffer size exactly. "abcd" needs one unit
// more, so the edit is refused.
TEST_F(MacrosDlgTest, AnEditThatWouldNotFitBeepsAndKeepsTheOldText) {
    // With "abc" the stored form fills the buffer exactly.
    const WideString big(MACROS_BUFFER_UNITS - 2 - 4 - 1, u'x');
    StoreEntries({big, u"abc"});
    auto dialog = Open();
    Run(*dialog, [&] {
        Select(*dialog, u"abc");
        dialog->OnCommand(ID_EDIT);
        Editor(*dialog)->setText("abcd");
        QTest::keyClick(Editor(*dialog), Qt::Key_Return);
        ASSERT_TRUE(test::PumpUntil([&] { return !dialog->Editing(); }));
        EXPECT_EQ(beeps, 1);
        // The refused edit leaves "abc" in place. It comes first because the long entry consists
        // of "x".
        EXPECT_EQ(Rows(*dialog), (std::vector<WideString>{u"abc", big}));
        dialog->OnCommand(ID_ADD);  // "empty" would not fit either
        EXPECT_EQ(beeps, 2);
        dialog->OnCommand(ID_CLOSE);
    });
    EXPECT_EQ(InFile(), (std::vector<WideString>{u"abc", big}));
}

TEST_F(MacrosDlgTest, EntriesFollowTheLocalesOrder) {
    // A QLocale made without arguments is the current default. It is kept because the default is
    // shared by the whole process and would carry over into later tests.
    const QLocale before;
    // Set before the dialog is opened, so the entries are sorted by this locale from the start.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    StoreEntries({u"b", u"B", u"\u00e4", u"a"});
    auto dialog = Open();
    Run(*dialog, [&] {
        // Code-point order would be B a b ä.
        EXPECT_EQ(Rows(*dialog), (std::vector<WideString>{u"a", u"\u00e4", u"b", u"B"}));
        dialog->OnCommand(ID_CLOSE);
    });
    QLocale::setDefault(before);
}

TEST_F(MacrosDlgTest, PasteWithoutSelectionStaysAndWithOneClosesWithAtMost255) {
    const WideString longText(300, u'p');
    StoreEntries({u"hi", longText});
    auto dialog = Open();
    const auto none = Run(*dialog, [&] {
        dialog->OnCommand(ID_PASTE);
        EXPECT_TRUE(dialog->isVisible());
        dialog->OnCommand(ID_CLOSE);
    });
    // The paste without a selection left nothing behind: the later Close gives no value.
    EXPECT_FALSE(none.has_value());
    const auto pasted = Run(*dialog, [&] {
        Select(*dialog, longText);
        dialog->OnCommand(ID_PASTE);
        EXPECT_FALSE(dialog->isVisible());
    });
    // The limit of 255 applies to the text handed out. The stored entry keeps its 300 units, as
    // the file shows.
    EXPECT_EQ(pasted, WideString(255, u'p'));
    EXPECT_EQ(InFile(), (std::vector<WideString>{u"hi", longText}));  // the entry itself is kept
}

// One way of pressing on an entry, and whether it should bring up the menu.
struct GestureCase {
    const char* label;
    Qt::MouseButton button;
    bool quickRelease;  // released before the hold time: a tap
    bool menu;
};

// The right button stands for a hold on a desktop.
const GestureCase kGestures[] = {
    {"RightButton", Qt::RightButton, false, true},
    {"Hold", Qt::LeftButton, false, true},
    {"Tap", Qt::LeftButton, true, false},
};

TEST_F(MacrosDlgTest, HoldMenuActsOnTheEntryUnderThePress) {
    for (const GestureCase& c : kGestures) {
        SCOPED_TRACE(c.label);
        // Stored anew for each gesture, because those that open the menu delete "drop" from the
        // file.
        StoreEntries({u"keep", u"drop"});
        auto dialog = Open();
        // Lives outside the run so that it can be checked after the dialog has closed. It also
        // tells the timer that the menu has been dealt with.
        QStringList labels;
        Run(*dialog, [&] {
            // Mouse events of an item view go to its viewport, and visualItemRect gives its
            // position in the viewport's coordinates.
            QWidget* viewport = dialog->List()->viewport();
            const QTableWidgetItem* item = dialog->List()->findItems("drop", Qt::MatchExactly)[0];
            const QPoint at = dialog->List()->visualItemRect(item).center();
            // The press returns only once the gesture has been decided and a menu, if one came up,
            // is closed. The menu therefore has to be answered from a timer that fires in the
            // meantime.
            QTimer poll;
            poll.setInterval(5);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                // Ticks before the menu is up find no popup, and ticks after the first answer must
                // not answer again.
                if (menu == nullptr || !labels.isEmpty()) {
                    return;
                }
                for (QAction* action : menu->actions()) {
                    labels << action->text();
                    if (action->data().toUInt() == ID_DELETE) {
                        menu->setActiveAction(action);
                    }
                }
                // Return triggers the active action, Delete. It is sent after the loop, so the
                // labels are complete before the menu closes.
                QTest::keyClick(menu, Qt::Key_Return);
            });
            poll.start();
            const QPointF global = viewport->mapToGlobal(QPointF(at));
            // The release is queued before the press is sent, because sendEvent does not come back
            // until the gesture is over. It is then delivered while the press is still being
            // handled, which makes it a tap.
            if (c.quickRelease) {
                QCoreApplication::postEvent(
                    viewport, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), global,
                                              c.button, Qt::NoButton, Qt::NoModifier));
            }
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, c.button, c.button,
                              Qt::NoModifier);
            QApplication::sendEvent(viewport, &press);
            poll.stop();
            // After a hold the button still counts as down, so it is let go here. The tap has had
            // its release already.
            if (!c.quickRelease) {
                QTest::mouseRelease(viewport, c.button, {}, at);
            }
            if (c.menu) {
                // Nothing was selected beforehand, so Delete can only have found "drop" through
                // the place of the press.
                EXPECT_EQ(Rows(*dialog), (std::vector<WideString>{u"keep"}));
            } else {
                EXPECT_EQ(Rows(*dialog), (std::vector<WideString>{u"drop", u"keep"}));
                ASSERT_EQ(dialog->List()->selectedItems().size(), 1);
                EXPECT_EQ(dialog->List()->selectedItems()[0]->text(), "drop");  // the tap selected
            }
            dialog->OnCommand(ID_CLOSE);
        });
        // For the tap the labels stay empty, which shows that no menu came up.
        EXPECT_EQ(labels, c.menu ? QStringList({"Paste", "Add", "Edit", "Delete"}) : QStringList());
    }
}

TEST_F(MacrosDlgTest, TheMenuKeyOpensTheHoldMenuForTheSelectedEntry) {
    StoreEntries({u"one", u"two"});
    auto dialog = Open();
    Run(*dialog, [&] {
        Select(*dialog, u"two");
        // Queued before the key event is sent, because the menu holds up sendEvent until it is
        // answered. The lambda runs once the menu processes events.
        QTimer::singleShot(0, dialog.get(), [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                if (action->data().toUInt() == ID_EDIT) {
                    menu->setActiveAction(action);
                }
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // A keyboard event with empty points gives no place in the list, so the menu has to go by
        // the selected entry.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(dialog->List(), &key);
        ASSERT_TRUE(dialog->Editing());
        EXPECT_EQ(Editor(*dialog)->text(), "two");
        dialog->OnCommand(ID_CLOSE);
    });
}

TEST_F(MacrosDlgTest, EnterPastesTheSelectedEntryButEndsAnEditFirst) {
    StoreEntries({u"one", u"two"});
    auto dialog = Open();
    const auto pasted = Run(*dialog, [&] {
        Select(*dialog, u"two");
        dialog->OnCommand(ID_EDIT);
        ASSERT_TRUE(dialog->Editing());
        // The same key is sent twice: to the editor, where it ends the edit, and later to the
        // list, where it pastes. The wait between them makes sure that the second one no longer
        // meets an open editor.
        QTest::keyClick(Editor(*dialog), Qt::Key_Return);  // ends the edit only
        ASSERT_TRUE(test::PumpUntil([&] { return !dialog->Editing(); }));
        EXPECT_TRUE(dialog->isVisible());
        QTest::keyClick(dialog->List(), Qt::Key_Return);
    });
    EXPECT_EQ(pasted, WideString(u"two"));
}

TEST_F(MacrosDlgTest, SoftKeysCarryPasteAndTheMenu) {
    StoreEntries({u"x"});
    auto dialog = Open();
    Run(*dialog, [&] {
        CSoftKeyBar* bar = dialog->SoftKeyBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->KeyCount(), 2);
        QStringList items;
        // The right key's popup. Paste is missing from it because it has the left key to itself,
        // and Close is here although the hold menu does without it.
        for (QAction* action : bar->KeyMenu(1)->actions()) {
            items << action->text();
        }
        EXPECT_EQ(items, (QStringList{"Add", "Edit", "Delete", "Close"}));
        Select(*dialog, u"x");
        // The soft keys' shortcuts answer in the active window.
        ASSERT_TRUE(test::WaitActive(*dialog));
        QTest::keyClick(dialog.get(), Qt::Key_F1);  // the left key: Paste
        EXPECT_FALSE(dialog->isVisible());
    });
}

// ---- through the main window ----

class MacroCommandsTest : public test::CShownFrameTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, so that the window starts over a file without macros
        // left by an earlier test.
        SaveMacroList({});  // the run's own settings file, without macros
        CShownFrameTest::SetUp();
        SetMessageBeepObserver([this] { ++beeps; });
    }
    void TearDown() override {
        // Taken off before the window goes, so the observer no longer refers to this fixture
        // during the shutdown.
        SetMessageBeepObserver({});
        CShownFrameTest::TearDown();
    }
    QLineEdit* Line() const { return frame->InputLine(); }
    // Reads the user's file through a new store, apart from what the window holds in memory. The
    // tests rely on this to tell an added macro from a saved one.
    static std::vector<WideString> InFile() {
        CStore store(UserStorePath());
        return LoadMacroList(store);
    }
    // "Add to Macros" as it is shown when the Commands key opens its popup.
    bool AddToMacrosEnabled() {
        QMenu* commands = frame->MenuBar()->KeyMenu(0);
        frame->MenuBar()->PressKey(0);
        // The item's state is read only once the popup is up, since that is the state the user
        // would see.
        EXPECT_TRUE(test::PumpUntil([&] { return commands->isVisible(); }));
        const bool enabled = frame->MenuBar()->FindItem(40093)->isEnabled();
        commands->close();
        return enabled;
    }
    void SelectMacros(const std::function<void(CMacrosDlg&)>& act) {
        // Fetched before the command runs, since RunWhileUp compares it with the dialog that
        // appears. This also makes the dialog if there was none yet.
        CMacrosDlg& dialog = frame->Macros();
        RunWhileUp(
            dialog,
            [&] {
                frame->OnCommand(40067);
                // RunWhileUp stores and passes on a result, so the lambda must return something;
                // the value is not used.
                return 0;
            },
            [&] { act(dialog); });
    }

    int beeps = 0;
};

TEST_F(MacroCommandsTest, AddToMacrosTakes255AndWritesWhenTheDialogCloses) {
    EXPECT_FALSE(AddToMacrosEnabled());
    // Sent directly, past the disabled menu item, so the command itself has to cope with an empty
    // line.
    frame->OnCommand(40093);  // an empty line adds nothing
    EXPECT_TRUE(frame->Macros().Macros().empty());

    Line()->setText(QString(300, 'w'));
    EXPECT_TRUE(AddToMacrosEnabled());
    frame->OnCommand(40093);
    EXPECT_EQ(frame->Macros().Macros(), (std::vector<WideString>{WideString(255, u'w')}));
    EXPECT_EQ(Line()->text(), QString(300, 'w'));  // the line keeps its text
    EXPECT_TRUE(InFile().empty());                 // nothing written yet

    SelectMacros([](CMacrosDlg& dialog) {
        EXPECT_EQ(dialog.List()->rowCount(), 1);
        dialog.OnCommand(ID_CLOSE);
    });
    // Closing the list wrote the macro, although nothing was changed in the dialog itself.
    EXPECT_EQ(InFile(), (std::vector<WideString>{WideString(255, u'w')}));
    EXPECT_EQ(beeps, 0);
}

TEST_F(MacroCommandsTest, AddToMacrosBeepsWhenTheListIsFull) {
    for (int i = 0; i < 20; ++i) {
        Line()->setText(QStringLiteral("macro %1").arg(i));
        frame->OnCommand(40093);
    }
    EXPECT_EQ(beeps, 0);
    Line()->setText("one too many");
    // The 21st entry is refused with a beep, and the 20 before it stay.
    frame->OnCommand(40093);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(frame->Macros().Macros().size(), 20u);
}

TEST_F(MacroCommandsTest, PasteReplacesTheSelectionAndUndoBringsItBack) {
    Line()->clear();
    // Typed and not set with setText, which would clear the line's undo history.
    QTest::keyClicks(Line(), "say hello now");
    Line()->setSelection(4, 5);  // "hello"
    // Puts the macro straight into the list, because the command would take the text from the
    // line, which is needed here for the paste.
    frame->Macros().AddFromInputLine(u"good morning");
    SelectMacros([](CMacrosDlg& dialog) {
        dialog.List()->setCurrentCell(0, 0);
        dialog.OnCommand(ID_PASTE);
    });
    EXPECT_EQ(Line()->text(), "say good morning now");
    EXPECT_EQ(frame->focusWidget(), Line());
    // A single Undo takes back the whole paste, both the inserted text and the removal of "hello".
    frame->OnCommand(57643);  // Undo
    EXPECT_EQ(Line()->text(), "say hello now");
}

TEST_F(MacroCommandsTest, TheListIsMadeWithItsFirstUse) {
    // A session that never uses the macros carries no dialog for them.
    EXPECT_EQ(frame->findChild<CMacrosDlg*>(), nullptr);
    // Up to here the test must not call frame->Macros(), since that would make the dialog it
    // expects to be missing.
    frame->OnCommand(40093);  // an empty line: nothing to add, nothing made
    EXPECT_EQ(frame->findChild<CMacrosDlg*>(), nullptr);
    Line()->setText("first");
    frame->OnCommand(40093);
    EXPECT_NE(frame->findChild<CMacrosDlg*>(), nullptr);
    EXPECT_EQ(frame->Macros().Macros(), (std::vector<WideString>{u"first"}));
}

TEST_F(MacroCommandsTest, MacrosAddedAreWrittenWhenTheProgramEnds) {
    Line()->setText("kept at exit");
    frame->OnCommand(40093);
    EXPECT_TRUE(InFile().empty());
    // The list was never shown in this test, so quitting has to write the macros without a dialog
    // being closed.
    frame->OnCommand(40002);  // Quit
    EXPECT_EQ(InFile(), (std::vector<WideString>{u"kept at exit"}));
}

TEST_F(MacroCommandsTest, QuitWhileTheListIsOpenClosesAndSavesIt) {
    SelectMacros([&](CMacrosDlg& dialog) {
        dialog.OnCommand(ID_ADD);
        auto* editor = qobject_cast<QLineEdit*>(dialog.focusWidget());
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, "typed");
        // Quit arrives while the dialog is up and a label is being edited. The typed text has to
        // be taken over before the list is saved, or the file would hold "empty".
        frame->OnCommand(40002);  // Quit, as an end signal asks while the list is up
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(InFile(), (std::vector<WideString>{u"typed"}));  // typed over the selected "empty"
}

}  // namespace
