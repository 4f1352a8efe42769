#pragma once
// The main window shown offscreen, its session logged in to a loopback peer
// on demand: for the tests that type into the input line.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <map>
#include <memory>
#include <string>

#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/SoftKeyBar.h"
#include "settings/Preferences.h"
#include "support/LoopbackWindow.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

namespace quill::test {

class CInputLineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<CMainFrame>(prefs);
        ASSERT_TRUE(frame->OnCreate());
        prefs.SetNick(u"me");
        prefs.SetCodePage(65001);
        frame->resize(480, 640);
        frame->show();
        QApplication::processEvents();
        ASSERT_TRUE(WaitReadyForInput(*frame));
        SetMessageBeepObserver([this] { ++beeps; });
    }
    void TearDown() override {
        SetMessageBeepObserver({});
        if (connected_) {
            frame->Session().Disconnect();
            frame->State().serverConnected = false;
        }
        frame.reset();
    }

    // The frame's session logged in to the loopback peer, as after Connect.
    void Connect() {
        ASSERT_EQ(frame->Session().Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""), 0);
        ASSERT_TRUE(peer.Accept());
        frame->State().serverConnected = true;
        connected_ = true;
        Wire();  // the login lines
    }
    // What the server received since the last call.
    std::string Wire() { return wire_.Read(frame->Session(), peer); }

    QLineEdit* Line() { return frame->InputLine(); }
    CTabBar& Tabs() { return frame->Tabs(); }
    QAction* Item(uint32_t id) { return frame->MenuBar()->FindItem(id); }

    void Open(std::u16string_view name) {
        Tabs().AddTab(WideString(name));
        Tabs().SelectTabByName(WideString(name));
    }
    // Types the text key by key into the input line and presses Enter.
    void Type(const QString& text) {
        QTest::keyClicks(Line(), text);
        QTest::keyClick(Line(), Qt::Key_Return);
    }
    size_t LineCount(std::u16string_view tab) {
        const int i = Tabs().FindTab(tab);
        return i < 0 ? 0 : Tabs().Tab(i).view->Lines().Count();
    }
    std::u16string LastLine(std::u16string_view tab) {
        std::u16string last;
        const int i = Tabs().FindTab(tab);
        if (i >= 0) {
            Tabs().Tab(i).view->Lines().Visit([&](const ChatLine& line) {
                last = line.text;
                return true;
            });
        }
        return last;
    }
    std::map<std::u16string, size_t> Counts() {
        std::map<std::u16string, size_t> counts;
        for (int i = 0; i < Tabs().Count(); ++i) {
            counts[Tabs().GetTabName(i)] = Tabs().Tab(i).view->Lines().Count();
        }
        return counts;
    }

    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame;
    test::CLoopbackPeer peer;
    int beeps = 0;

private:
    bool connected_ = false;
    test::CWireReader wire_;
};

}  // namespace quill::test
