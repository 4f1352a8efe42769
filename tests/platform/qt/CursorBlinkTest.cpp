// The text cursor stops blinking a while after the last input and blinks
// again with the next key, so an idle window repaints nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "platform/qt/CursorBlink.h"
#include "support/EventuallyTrue.h"

namespace quill {
namespace {

class CPaintCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Paints of the line edit within a time twice the blink period.
int PaintsOver(QLineEdit& edit, int ms) {
    CPaintCounter counter;
    edit.installEventFilter(&counter);
    QTest::qWait(ms);
    edit.removeEventFilter(&counter);
    return counter.paints;
}

TEST(CursorBlinkLimit, TheCursorStopsBlinkingAfterTheLastInputAndStartsWithAKey) {
    const int flash = 200;
    QApplication::setCursorFlashTime(flash);
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.resize(200, 60);
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EVENTUALLY(edit->hasFocus(), 2000);
    ASSERT_GT(PaintsOver(*edit, 2 * flash), 0) << "the cursor does not blink to begin with";
    {
        CCursorBlinkLimit limit(3 * flash);
        ASSERT_EVENTUALLY(QApplication::cursorFlashTime() == 0, 5000);
        QTest::qWait(flash);  // the last toggle's paint
        EXPECT_EQ(PaintsOver(*edit, 3 * flash), 0);

        QTest::keyClick(edit, Qt::Key_A);
        EXPECT_EQ(QApplication::cursorFlashTime(), flash);
        EXPECT_EQ(edit->text(), QStringLiteral("a"));
        QTest::qWait(flash / 2);
        EXPECT_GT(PaintsOver(*edit, 2 * flash), 0) << "a key leaves the cursor still";
        ASSERT_EVENTUALLY(QApplication::cursorFlashTime() == 0, 5000);
    }
    EXPECT_EQ(QApplication::cursorFlashTime(), flash) << "the limit gone, the desktop's blink";
}

}  // namespace
}  // namespace quill
