#pragma once
// The traffic counter (dialog 127): the bytes sent and received in this
// session and over all sessions, in KB, as they were when it opened; its
// "Menu" soft key resets all four counters.

#include <QString>
#include <cstdint>

#include "platform/qt/FullScreenDialog.h"

class QLabel;

namespace quill {

struct TrafficCounters;

// "%i KB": the count divided by 1024, the remainder dropped.
QString TrafficLabelText(uint32_t bytes);

class CTrafficDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    CTrafficDlg(QWidget* parent, TrafficCounters& counters);

    // Runs the dialog modally; ends at once when its soft-key bar could not
    // be made.
    int Run();

    // OK, Cancel, ID_TRAFFIC_END and the "Done" key (ID_TRAFFIC_DONE) end the dialog; "Reset
    // Counters" (ID_TRAFFIC_RESET) zeroes the counters, refills the labels and saves the
    // totals. Other ids are ignored.
    void OnCommand(uint32_t id);

    // The value labels, controls 1026 to 1029.
    QLabel* SessionSentLabel() const { return values_[0]; }
    QLabel* SessionReceivedLabel() const { return values_[1]; }
    QLabel* TotalSentLabel() const { return values_[2]; }
    QLabel* TotalReceivedLabel() const { return values_[3]; }

private:
    void FillLabels();

    TrafficCounters& counters_;
    QLabel* values_[4] = {};
    bool ready_ = false;
};

}  // namespace quill
