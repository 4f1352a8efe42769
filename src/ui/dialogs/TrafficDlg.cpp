/*
 * Shows four byte counters as KB labels and can reset them. The constructor creates the labels in
 * the order in which FillLabels reads the counters and fills them once; after that only a reset
 * refreshes them. Soft-key commands arrive in OnCommand, which either ends the modal loop or
 * resets, refills and saves.
 */
#include "ui/dialogs/TrafficDlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "base/Strings.h"
#include "irc/TrafficCounters.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SoftKeyBar.h"
#include "settings/TrafficTotals.h"

namespace quill {

namespace {

constexpr int FIRST_VALUE_ID = 1026;

}  // namespace

QString TrafficLabelText(uint32_t bytes) {
    // 1023 bytes give "0 KB" and 2047 give "1 KB"; a 32-bit count reaches at most 4194303 KB.
    return ToQString(FormatText(u"%i KB", {static_cast<unsigned>(bytes / 1024)}));
}

CTrafficDlg::CTrafficDlg(QWidget* parent, TrafficCounters& counters)
    : CFullScreenDialog(parent), counters_(counters) {
    setObjectName(QStringLiteral("trafficDialog"));
    setWindowTitle(QStringLiteral("Traffic Counter"));
    ready_ = CreateSoftKeyBar(IDM_TRAFFIC_BAR, [this](uint32_t id) { OnCommand(id); });

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(8, 8, 8, 8);
    // Runs on across both groups: 0 and 1 are the session's labels, 2 and 3 the totals', so the
    // last one is named 1029.
    int next = 0;
    for (const char* title : {"Current Session", "Totals"}) {
        auto* group = new QGroupBox(QString::fromLatin1(title), Body());
        auto* rows = new QFormLayout(group);
        for (const char* caption : {"Send:", "Recv:"}) {
            auto* value = new QLabel(group);
            value->setObjectName(QString::number(FIRST_VALUE_ID + next));
            value->setTextFormat(Qt::PlainText);
            rows->addRow(QString::fromLatin1(caption), value);
            values_[next++] = value;
        }
        layout->addWidget(group);
    }
    layout->addStretch(1);
    FillLabels();
}

int CTrafficDlg::Run() {
    if (!ready_) {
        return 0;
    }
    return exec();
}

void CTrafficDlg::FillLabels() {
    const uint32_t counts[4] = {counters_.sessionSent, counters_.sessionReceived,
                                counters_.totalSent, counters_.totalReceived};
    for (int i = 0; i < 4; ++i) {
        values_[i]->setText(TrafficLabelText(counts[i]));
    }
}

void CTrafficDlg::OnCommand(uint32_t id) {
    switch (id) {
        case IDOK:
        case IDCANCEL:
        case ID_TRAFFIC_END:
        case ID_TRAFFIC_DONE:
            // The id becomes the result of exec, and so what Run returns.
            done(static_cast<int>(id));
            return;
        case ID_TRAFFIC_RESET:
            // The reset comes first, so that the labels and the saved totals both take the values
            // it leaves.
            counters_.Reset();
            FillLabels();
            SaveTrafficTotals(counters_.totalSent, counters_.totalReceived);
            return;
        default:
            return;
    }
}

}  // namespace quill
