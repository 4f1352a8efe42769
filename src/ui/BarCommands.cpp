#include "ui/MainFrame.h"

// The bars over the chat: the topic bar above a channel's view and the find
// bar over the input line.

#include <QLineEdit>

#include "ui/FindBar.h"
#include "ui/TabBar.h"
#include "ui/TopicBar.h"
#include "view/qt/ChatView.h"

namespace quill {

int CMainFrame::LayOutTopicBar() {
    if (topicBar_ == nullptr || tabs_ == nullptr || tabs_->Count() == 0) {
        return 0;
    }
    const CChatTab& tab = tabs_->Tab(tabs_->CurrentIndex());
    // System and queries have none; a channel without a topic neither.
    if (tab.name.empty() || tab.name.front() != u'#' || tab.topic.empty()) {
        topicBar_->hide();
        return 0;
    }
    if (topicBar_->Topic() != tab.topic) {
        topicBar_->SetTopic(tab.topic);
    }
    // Expanded, the bar takes at most the view's place less a few lines.
    const int height =
        std::min(topicBar_->HeightFor(viewRect_.width()), std::max(0, viewRect_.height() / 2));
    topicBar_->setGeometry(viewRect_.left(), viewRect_.top(), viewRect_.width(), height);
    topicBar_->show();
    topicBar_->raise();
    return height;
}

void CMainFrame::CurrentTabChanged() {
    if (findBar_ != nullptr && findBar_->IsOpen()) {
        // The bar searches the tab that is current.
        CChatView* view = tabs_ != nullptr ? tabs_->CurrentView() : nullptr;
        if (view == nullptr) {
            findBar_->Close();
        } else if (view != findBar_->View()) {
            findBar_->Open(view);
        }
    }
    if (topicBar_ != nullptr && topicBar_->Expanded()) {
        topicBar_->SetExpanded(false);
    }
    OnSize();
}

void CMainFrame::FindCommand() {
    if (findBar_ == nullptr || tabs_ == nullptr || tabs_->CurrentView() == nullptr) {
        return;
    }
    findBar_->setGeometry(inputLine_->geometry());
    findBar_->Open(tabs_->CurrentView());
}

}  // namespace quill
