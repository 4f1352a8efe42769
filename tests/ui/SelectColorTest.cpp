// The colour picker as a user drives it: taps, OK and Cancel, the keyboard,
// and its place over the real window's input line.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>
#include <memory>
#include <vector>

#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/dialogs/SelectColor.h"

using namespace quill;

namespace {

// Builds the text expected from the picker: the control character U+0003, then the digits as
// given. Code("04,06") is six characters long. An empty result is WideString() instead, never a
// lone U+0003.
WideString Code(const char* digits) {
    return WideString(1, u'\x03') + WideFromAscii(digits);
}

// How a case closes the picker once its taps are done. None leaves the closing to the taps
// themselves, so those cases need two of them: the second choice ends the picker.
enum class End { None, Ok, Cancel, Escape, CloseButton };

struct PickCase {
    const char* label;
    // Swatch indexes in the order tapped: the first becomes the foreground, the second the
    // background.
    std::vector<int> taps;
    End end;
    const char* code;  // the digits after the colour code; nullptr: nothing
};

// A foreground chosen alone survives every way of closing, Cancel and Escape included; only a
// picker closed with no tap gives nothing. Each index is written with two digits, so taps {0, 12}
// become "00,12".
const PickCase kPicks[] = {
    {"WhiteThenNavy", {0, 12}, End::None, "00,12"},
    {"RedThenOk", {4}, End::Ok, "04"},
    {"OkAlone", {}, End::Ok, nullptr},
    {"CancelAlone", {}, End::Cancel, nullptr},
    {"RedThenCancelStillGivesRed", {4}, End::Cancel, "04"},
    {"RedThenEscape", {4}, End::Escape, "04"},
    {"RedThenTheCloseButton", {4}, End::CloseButton, "04"},
    {"SilverOnGray", {15, 14}, End::None, "15,14"},
};

TEST(SelectColorTest, TapsOkAndCancelGiveTheirCodes) {
    for (const PickCase& c : kPicks) {
        SCOPED_TRACE(c.label);
        CSelectColor picker(nullptr, 400);
        picker.show();
        // The Escape case sends its key to the application's focus widget, which exists only once
        // the picker's window is active.
        ASSERT_TRUE(test::WaitActive(picker));
        EXPECT_EQ(picker.windowTitle(), "Foreground Color");
        for (size_t i = 0; i < c.taps.size(); ++i) {
            QAbstractButton* swatch = picker.Swatch(c.taps[i]);
            QTest::mouseClick(swatch, Qt::LeftButton, {}, swatch->rect().center());
            // Checked after the first tap only, since a second tap finishes the choice.
            if (i == 0) {
                EXPECT_EQ(picker.windowTitle(), "Background Color");
            }
        }
        switch (c.end) {
            case End::None:
                break;
            case End::Ok:
                picker.accept();
                break;
            case End::Cancel:
                picker.reject();
                break;
            case End::Escape:
                // Sent to whichever widget has the focus rather than to the picker, so the key
                // takes the route a user's key press takes.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            case End::CloseButton:
                picker.close();
                break;
        }
        EXPECT_FALSE(picker.isVisible());
        // Read after the picker has closed: the choice has to outlive the closing.
        EXPECT_EQ(picker.Code(), c.code != nullptr ? Code(c.code) : WideString());
    }
}

TEST(SelectColorTest, SwatchesShowThePaletteInTwoRows) {
    CSelectColor picker(nullptr, 400);
    picker.show();
    const struct {
        int index;
        // Written without an alpha byte; QColor(QRgb) makes the colour opaque, so it compares
        // equal to the opaque pixel grabbed below.
        QRgb rgb;
    } colours[] = {{0, 0xFFFFFF}, {1, 0x000000}, {4, 0xFF0000}, {7, 0xFFA550}, {12, 0x000080}};
    for (const auto& c : colours) {
        QAbstractButton* swatch = picker.Swatch(c.index);
        const QImage image = swatch->grab().toImage();
        // The centre pixel is sampled, away from whatever is drawn along the swatch's edge.
        EXPECT_EQ(image.pixelColor(image.rect().center()), QColor(c.rgb)) << c.index;
    }
    // Eight to a row, the second row under the first.
    EXPECT_EQ(picker.Swatch(8)->x(), picker.Swatch(0)->x());
    // Strictly greater than the position plus the size, so neighbours must have a gap and not
    // merely avoid overlapping.
    EXPECT_GT(picker.Swatch(8)->y(), picker.Swatch(0)->y() + picker.Swatch(0)->height());
    EXPECT_GT(picker.Swatch(1)->x(), picker.Swatch(0)->x() + picker.Swatch(0)->width());
    EXPECT_EQ(picker.Swatch(7)->y(), picker.Swatch(0)->y());
    for (int i = 0; i < COLOR_SWATCHES; ++i) {
        EXPECT_TRUE(picker.rect().contains(picker.Swatch(i)->geometry())) << i;
    }
}

// Walks a grid of eight columns and two rows: 0 right to 4 (chosen), down to 12, right to 15, up
// to 7, left to 6 (chosen).
TEST(SelectColorTest, ArrowsMoveAndEnterOrSpaceChoose) {
    CSelectColor picker(nullptr, 400);
    picker.show();
    ASSERT_TRUE(test::WaitActive(picker));
    EXPECT_TRUE(picker.Swatch(0)->hasFocus());
    // Looks the focus widget up again at each press, because the arrows move the focus from swatch
    // to swatch.
    const auto key = [&](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    key(Qt::Key_Left);  // the edges hold
    key(Qt::Key_Up);
    EXPECT_TRUE(picker.Swatch(0)->hasFocus());
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Right);
    }
    EXPECT_TRUE(picker.Swatch(4)->hasFocus());
    key(Qt::Key_Return);
    EXPECT_EQ(picker.Foreground(), 4);
    EXPECT_EQ(picker.windowTitle(), "Background Color");
    // From 4 this reaches 12; the second Down has no row left and must stay there.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // beyond the row's end
    EXPECT_TRUE(picker.Swatch(15)->hasFocus());
    key(Qt::Key_Up);
    key(Qt::Key_Left);
    EXPECT_TRUE(picker.Swatch(6)->hasFocus());
    key(Qt::Key_Space);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.Code(), Code("04,06"));
}

TEST(SelectColorTest, FingerTapsChooseAsClicksDo) {
    // Static, so the touch device is registered once and reused if the body runs again.
    static QPointingDevice* const finger = QTest::createTouchDevice();
    CSelectColor picker(nullptr, 400);
    picker.show();
    ASSERT_TRUE(test::WaitActive(picker));
    for (int index : {9, 1}) {
        QWidget* swatch = picker.Swatch(index);
        // The touch points are given relative to the picker, so the swatch's centre is mapped into
        // its coordinates.
        const QPoint at = swatch->mapTo(&picker, swatch->rect().center());
        // Each temporary sequence sends its event when it is destroyed at the end of the
        // statement, so press and release arrive as two separate events.
        QTest::touchEvent(&picker, finger).press(0, at, &picker);
        QTest::touchEvent(&picker, finger).release(0, at, &picker);
    }
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.Code(), Code("09,01"));
}

// ---- through the main window ----

class ColorsCommandTest : public test::CShownFrameTest {
protected:
    QLineEdit* Line() const { return frame->InputLine(); }

    // Runs "Colors..." and, once the picker is up, `act` on it.
    void Colors(const std::function<void(CSelectColor&)>& act) {
        bool acted = false;
        // Set up before the command runs, since the picker is handled while OnCommand is still in
        // progress.
        test::WhenModalShown<CSelectColor>([&](CSelectColor& picker) {
            act(picker);
            acted = true;
            // A failed ASSERT in `act` leaves only `act`, possibly with the picker open; rejecting
            // it here lets the command return instead of hanging the test.
            if (picker.isVisible()) {
                ADD_FAILURE() << "the picker is still open";
                picker.reject();
            }
        });
        frame->OnCommand(40137);
        // Without this, a command that opened no picker would pass with none of the checks in
        // `act` run.
        EXPECT_TRUE(acted);
    }
};

TEST_F(ColorsCommandTest, SitsOverTheInputLineAndReplacesTheSelectionUndoably) {
    QTest::keyClicks(Line(), "a big word");
    Line()->setSelection(2, 3);  // "big"
    Colors([&](CSelectColor& picker) {
        // A Wayland client cannot place a window of its own: there the picker
        // is drawn inside the main window, in its coordinates.
        if (QGuiApplication::platformName() == "wayland") {
            EXPECT_TRUE(picker.IsOverlay());
            EXPECT_FALSE(picker.isWindow());
            EXPECT_EQ(picker.parentWidget(), frame.get());
        }
        // Both forms are brought into the main window's coordinates: a separate window's frame is
        // global, so the main window's origin is subtracted, while an overlay's geometry is
        // already relative to it.
        const QRect outer =
            picker.isWindow() ? picker.frameGeometry().translated(-frame->mapToGlobal(QPoint(0, 0)))
                              : picker.geometry();
        const QPoint lineTop = Line()->mapTo(frame.get(), QPoint(0, 0));
        // A window manager may put a frame of its own its border's width off
        // the point asked for (openbox does).
        const int border = picker.isWindow() ? picker.windowHandle()->frameMargins().left() : 0;
        EXPECT_NEAR(outer.left(), 10, border);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. For an overlay the
        // border is 0 and the match must be exact.
        EXPECT_NEAR(outer.bottom() + 1, lineTop.y() + 10, border);  // covers 10 pixels of the line
        // With its left edge at 10, this width keeps the picker within the main window's right
        // edge.
        EXPECT_LE(outer.width(), frame->width() - 10);
        if (picker.IsOverlay()) {
            // Over the chat, not under it; the title says what is chosen.
            const QWidget* top = frame->childAt(outer.center());
            // childAt gives the deepest child at that point, so a label or swatch inside the
            // picker counts too.
            EXPECT_TRUE(top == &picker || picker.isAncestorOf(top));
            const auto* title = picker.findChild<QLabel*>("colorPickerTitle");
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), "Foreground Color");
            picker.ChooseSwatch(4);
            EXPECT_EQ(title->text(), "Background Color");
            picker.ChooseSwatch(1);
            return;
        }
        picker.ChooseSwatch(4);
        picker.ChooseSwatch(1);
    });
    // The literal is split because a hex escape takes every hex digit after it: "\x0304" would be
    // read as one character.
    EXPECT_EQ(Line()->text(), QString::fromStdU16String(u"a \x03"
                                                        u"04,01 word"));
    EXPECT_EQ(frame->focusWidget(), Line());
    // One undo must bring back the replaced word and remove the code together.
    frame->OnCommand(57643);  // Undo
    EXPECT_EQ(Line()->text(), "a big word");
}

TEST_F(ColorsCommandTest, ADigitTypedAfterTheCodeStaysText) {
    Colors([&](CSelectColor& picker) {
        picker.ChooseSwatch(4);
        picker.reject();  // the text colour only
    });
    QTest::keyClicks(Line(), "2 apples");
    // A colour code takes at most two digits: with both written, a digit
    // typed next is text for every reader (with one, "\x0342" is colour 42).
    EXPECT_EQ(Line()->text().toStdU16String(),
              u"\x03"
              u"04"
              u"2 apples");
}

TEST_F(ColorsCommandTest, ATapBesideThePickerInTheWindowCancelsIt) {
    if (QGuiApplication::platformName() != "wayland") {
        GTEST_SKIP() << "the picker is a window of its own here";
    }
    QTest::keyClicks(Line(), "plain");
    Colors([&](CSelectColor& picker) {
        ASSERT_TRUE(picker.IsOverlay());
        picker.ChooseSwatch(4);
        // A point near the top of the window, halfway across; the checks below make sure it hits a
        // widget outside the picker.
        QWidget* chat = frame->childAt(QPoint(frame->width() / 2, 40));
        ASSERT_NE(chat, nullptr);
        ASSERT_FALSE(picker.isAncestorOf(chat));
        // Only a press, with no release: the picker has to close on the press, though the event
        // goes to another widget.
        QTest::mousePress(chat, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(picker.isVisible());
    });
    // The foreground already chosen is handed back, as Cancel does.
    EXPECT_EQ(Line()->text(), QString::fromStdU16String(u"plain\x03"
                                                        u"04"));
}

TEST_F(ColorsCommandTest, NothingChosenInsertsNothing) {
    QTest::keyClicks(Line(), "plain");
    Colors([](CSelectColor& picker) { picker.reject(); });
    // Not even a bare U+0003 may be left in the line.
    EXPECT_EQ(Line()->text(), "plain");
}

}  // namespace
