// The chat view with a mouse and a finger, offscreen: selecting words by a
// drag and copying them, Ctrl+click on a web link, and a swipe that scrolls.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "platform/MessageTarget.h"
#include "platform/qt/HoldRecognizer.h"
#include "platform/qt/OpenDocument.h"
#include "support/UrlCatcher.h"
#include "view/AutoScroll.h"
#include "view/ViewMessages.h"
#include "view/qt/ChatView.h"

namespace quill {
namespace {

class ChatViewPointerTest : public ::testing::Test {
protected:
    ChatViewPointerTest()
        : target_([this](uint32_t message, uintptr_t, void* second) {
              if (message == WM_INSERTTEXT)
                  inserted_.emplace_back(static_cast<const char16_t*>(second));
              if (message == WM_VIEWCONTEXTMENU)
                  ++menus_;
              return 0;
          }) {
        SetAutoScroll(false);
        parent_.resize(400, 300);
        parent_.show();
        view_ = new CChatView(&parent_, &target_, QRect(0, 0, 400, 300));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    }
    ~ChatViewPointerTest() override { SetAutoScroll(true); }

    // The middle of the first place on row `row` (counted from 0) where `word` is drawn.
    QPoint Find(const std::u16string& word, int row) {
        const int line = view_->LineHeight();
        const int y = 1 + row * line + line / 2;
        for (int x = 1; x < view_->ClientWidth(); ++x) {
            if (view_->WordAtPoint(QPoint(x, y)) == word)
                return QPoint(x + 2, y);
        }
        ADD_FAILURE() << "no such word on row " << row;
        return QPoint();
    }
    // A mouse drag from one point to another: the press waits to know it is
    // a drag, so the first move is queued before it.
    void Drag(const QPoint& from, const QPoint& to) {
        QTimer::singleShot(20, view_, [this, to] {
            QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view_->mapToGlobal(to)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view_, &move);
        });
        QTest::mousePress(view_, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view_->mapToGlobal(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_, &move);
        QTest::mouseRelease(view_, Qt::LeftButton, {}, to);
    }

    std::vector<std::u16string> inserted_;
    int menus_ = 0;
    CInlineMessageTarget target_;
    QWidget parent_;
    CChatView* view_ = nullptr;
};

TEST_F(ChatViewPointerTest, ADragSelectsWordsInReadingOrderAndCopiesThem) {
    view_->AppendLine(u"alpha beta <b>gamma</b>");
    view_->AppendLine(u"delta &lt;3 epsilon");
    const QPoint beta = Find(u"beta", 0);
    const QPoint three = Find(u"<3", 1);
    Drag(beta, three);
    EXPECT_TRUE(inserted_.empty());  // a drag is no tap
    ASSERT_TRUE(view_->HasSelection());
    EXPECT_EQ(view_->SelectedText(), u"beta gamma\ndelta <3");
    // Dragged backwards, the same words.
    Drag(three, beta);
    EXPECT_EQ(view_->SelectedText(), u"beta gamma\ndelta <3");
    ASSERT_TRUE(view_->CopySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta gamma\ndelta <3");

    // A plain click drops the selection and inserts its word, as before.
    QTimer::singleShot(20, view_, [&] { QTest::mouseRelease(view_, Qt::LeftButton, {}, beta); });
    QTest::mousePress(view_, Qt::LeftButton, {}, beta);
    EXPECT_FALSE(view_->HasSelection());
    EXPECT_FALSE(view_->CopySelection());
    EXPECT_EQ(inserted_, std::vector<std::u16string>{u"beta "});
}

// A selection among lines laid out later stays on its words when the lines
// above it are measured.
TEST_F(ChatViewPointerTest, ASelectionKeepsItsWordsWhileTheLinesAboveAreMeasured) {
    for (int i = 0; i < 60; ++i) {
        std::u16string line;
        for (int k = 0; k < 20; ++k)
            line +=
                u"w" + Utf8ToWide(std::to_string(i)) + u"." + Utf8ToWide(std::to_string(k)) + u" ";
        view_->AppendLine(line);
    }
    view_->OnScrollRequest(SCROLL_THUMB_POSITION, 50);
    const int line = view_->LineHeight();
    Drag(QPoint(30, 1 + line / 2), QPoint(60, 1 + 6 * line + line / 2));
    ASSERT_TRUE(view_->HasSelection());
    const std::u16string selected = view_->SelectedText();
    ASSERT_NE(selected.find(u'\n'), std::u16string::npos);  // over rows of two lines at least
    view_->DocumentHeight();  // every line measured, those above the view included
    EXPECT_EQ(view_->SelectedText(), selected);
}

// A web address broken across rows stays one link and one word.
TEST_F(ChatViewPointerTest, AnAddressBrokenAcrossRowsIsOneLinkAndOneWord) {
    view_->setGeometry(0, 0, 240, 300);
    std::u16string url = u"https://example.org/";
    for (int i = 0; i < 12; ++i)
        url += u"part-" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"/";
    url += u"?q=1";
    view_->AppendLine(u"see " + url + u" now");
    const int line = view_->LineHeight();
    ASSERT_GE(view_->Lines().At(0).height, 3 * line);
    // Ctrl+click on the second row opens the whole address.
    test::UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QTest::mouseClick(view_, Qt::LeftButton, Qt::ControlModifier, Find(url, 2));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(QString::fromStdU16String(url)));
    // A drag over its pieces copies it once.
    Drag(Find(u"see", 0), Find(u"now", view_->Lines().At(0).height / line - 1));
    EXPECT_EQ(view_->SelectedText(), u"see " + url + u" now");
}

TEST_F(ChatViewPointerTest, CtrlClickOpensAWebLinkAndNothingElse) {
    test::UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    view_->AppendLine(u"see (https://example.org/a?b=1). or file:///etc/passwd here");
    const QPoint link = Find(u"(https://example.org/a?b=1).", 0);
    QTest::mouseClick(view_, Qt::LeftButton, Qt::ControlModifier, link);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl("https://example.org/a?b=1"));
    EXPECT_TRUE(inserted_.empty());
    QTest::mouseClick(view_, Qt::LeftButton, Qt::ControlModifier, Find(u"file:///etc/passwd", 0));
    EXPECT_EQ(catcher.urls.size(), 1);  // only web links open
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // With nothing to open it (no browser here: the offscreen platform has
    // none), a link is still not inserted; a tap with Ctrl on another word is.
    view_->AppendLine(u"unopened https://x.org/b link");
    for (const char16_t* word : {u"https://x.org/b", u"link"}) {
        const QPoint at = Find(word, 1);
        QTimer::singleShot(20, view_, [&] {
            QTest::mouseRelease(view_, Qt::LeftButton, Qt::ControlModifier, at);
        });
        QTest::mousePress(view_, Qt::LeftButton, Qt::ControlModifier, at);
    }
    EXPECT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(inserted_, std::vector<std::u16string>{u"link "});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    const std::pair<std::u16string, std::u16string> words[] = {
        {u"https://x.org", u"https://x.org"},
        {u"<http://x.org/a>,", u"http://x.org/a"},
        {u"javascript:alert(1)", u""},
        {u"https://", u""},
        {u"word", u""},
    };
    for (const auto& [word, expected] : words) {
        EXPECT_EQ(LinkInWord(word), expected);
    }
}

TEST_F(ChatViewPointerTest, AFingerSwipeScrollsAndInsertsNothing) {
    for (int i = 0; i < 80; ++i)
        view_->AppendLine(u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
    ASSERT_EQ(view_->ScrollOffset(), 0);
    // The test's own device, let go at the end.
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice* finger = device.get();
    QWidget* window = view_->window();
    const QPoint start = view_->mapTo(window, QPoint(200, 250));
    // The finger goes up the view in steps, then lets go.
    for (int step = 0; step <= 10; ++step) {
        const QPoint at = start - QPoint(0, step * 20);
        if (step == 0)
            QTest::touchEvent(window, finger).press(0, at, window);
        else
            QTest::touchEvent(window, finger).move(0, at, window);
        QTest::qWait(10);
    }
    QTest::touchEvent(window, finger).release(0, start - QPoint(0, 200), window);
    QElapsedTimer clock;
    clock.start();
    while (view_->ScrollOffset() > -100 && clock.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_LE(view_->ScrollOffset(), -100);
    EXPECT_TRUE(inserted_.empty());
    EXPECT_FALSE(view_->HasSelection());
}

TEST_F(ChatViewPointerTest, AFingerTapStillInsertsTheWordAndAHoldAsksForTheMenu) {
    view_->AppendLine(u"alpha beta");
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QWidget* window = view_->window();
    const QPoint beta = view_->mapTo(window, Find(u"beta", 0));
    QTimer::singleShot(30, view_,
                       [&] { QTest::touchEvent(window, device.get()).release(0, beta, window); });
    QTest::touchEvent(window, device.get()).press(0, beta, window);
    QElapsedTimer clock;
    clock.start();
    while (inserted_.empty() && clock.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_EQ(inserted_, std::vector<std::u16string>{u"beta "});
    EXPECT_EQ(menus_, 0);

    // Held still: the menu, and nothing inserted.
    QTimer::singleShot(HOLD_TIME_MS + 200, view_,
                       [&] { QTest::touchEvent(window, device.get()).release(0, beta, window); });
    QTest::touchEvent(window, device.get()).press(0, beta, window);
    clock.restart();
    while (menus_ == 0 && clock.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_EQ(menus_, 1);
    EXPECT_EQ(inserted_.size(), 1u);
}

}  // namespace
}  // namespace quill
