#pragma once
// The channel list: the server's channels with their users and topics in a
// full-screen table, filtered as the user types, sorted by users or by name
// (soft key menu or a tap on a column's header). A tap on a row, or Join,
// joins that channel and closes the list. The table shows the entries while
// they still arrive; a note says when the list was cut.

#include <cstdint>

#include "base/ResourceIds.h"
#include "base/WideString.h"
#include "platform/qt/FullScreenDialog.h"

class QLabel;
class QLineEdit;
class QTableView;

namespace quill {

class CChannelListModel;

class CChannelListDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    CChannelListDlg(QWidget* parent, CChannelListModel& model);

    // Runs the dialog modally; 0 at once when its soft-key bar could not be made.
    int Run();

    QTableView* Table() const { return table_; }
    QLineEdit* Filter() const { return filter_; }
    QLabel* Status() const { return status_; }
    // The channel chosen to join; empty when the dialog ended otherwise.
    const WideString& Chosen() const { return chosen_; }

    void OnCommand(uint32_t id);
    // Joins the channel of a row: ends the dialog with it chosen.
    void JoinRow(int row);

signals:
    // Refresh: the window asks the server for the list again.
    void RefreshRequested();

private:
    void ShowStatus();

    CChannelListModel& model_;
    QTableView* table_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* status_ = nullptr;
    WideString chosen_;
    bool ready_ = false;
};

}  // namespace quill
