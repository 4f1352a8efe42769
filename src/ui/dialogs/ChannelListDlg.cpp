/*
 * Shows the entries of a CChannelListModel in a table and ends with or without a channel to join.
 * Typing, header taps and soft keys change the filter or the sort key in the model, and the
 * model's Changed signal brings the status line up to date. Soft keys and header taps meet in
 * OnCommand(), while row taps and the Join command meet in JoinRow().
 */
#include "ui/dialogs/ChannelListDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "base/Strings.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SoftKeyBar.h"
#include "ui/ChannelListModel.h"

namespace quill {

namespace {}  // namespace

CChannelListDlg::CChannelListDlg(QWidget* parent, CChannelListModel& model)
    : CFullScreenDialog(parent), model_(model) {
    setObjectName(QStringLiteral("channelListDialog"));
    setWindowTitle(ToQString(LoadString(IDS_CHANNEL_LIST_TITLE)));
    ready_ = CreateSoftKeyBar(IDM_CHANNELS_BAR, [this](uint32_t id) { OnCommand(id); });
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(2, 2, 2, 2);
    filter_ = new QLineEdit(Body());
    filter_->setObjectName(QStringLiteral("channelFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    // The clear button fires textChanged as typing does, so it also empties the filter in the
    // model.
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);
    table_ = new QTableView(Body());
    table_->setObjectName(QStringLiteral("channelTable"));
    // The view does not own the model, and the dialog keeps a reference to it: the model must
    // outlive both.
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // Fixed row heights and column widths: the view never measures 50 000 rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Sized for a sample name plus 12 pixels. The user can drag this column wider, while the last
    // column takes the width that remains.
    table_->setColumnWidth(0, table_->fontMetrics().horizontalAdvance("#samplechannel") + 12);
    table_->setColumnWidth(1, table_->fontMetrics().horizontalAdvance("000000") + 12);
    layout->addWidget(table_, 1);
    status_ = new QLabel(Body());
    status_->setObjectName(QStringLiteral("channelStatus"));
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);

    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.SetFilter(text); });
    connect(table_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { JoinRow(index.row()); });
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0) {
            OnCommand(CHANNELS_SORT_NAME);
        } else if (section == 1) {
            OnCommand(CHANNELS_SORT_USERS);
        }
    });
    connect(&model_, &CChannelListModel::Changed, this, &CChannelListDlg::ShowStatus);
    // The connection above covers later changes only, so what the model already holds is shown by
    // this first call.
    ShowStatus();
}

int CChannelListDlg::Run() {
    if (!ready_) {
        return 0;
    }
    filter_->setFocus();
    return exec();
}

// Builds the line from up to three parts: the shown and kept counts, a note while entries still
// arrive, and the limit once entries have been cut. Both notes can appear together.
void CChannelListDlg::ShowStatus() {
    WideString text = FormatText(LoadString(IDS_LIST_COUNT), {static_cast<int>(model_.Shown()),
                                                              static_cast<int>(model_.Kept())});
    if (model_.Receiving()) {
        text += u" " + LoadString(IDS_LIST_RECEIVING);
    }
    if (model_.Cut() > 0) {
        text += u" \u2014 " +
                FormatText(LoadString(IDS_LIST_CUT), {static_cast<int>(CHANNEL_LIST_LIMIT)});
    }
    status_->setText(ToQString(text));
}

void CChannelListDlg::JoinRow(int row) {
    const WideString channel = model_.ChannelAt(row);
    if (channel.empty()) {
        return;
    }
    // Stored before done(), so that code reacting to the end of the dialog already finds it in
    // Chosen().
    chosen_ = channel;
    done(static_cast<int>(CHANNELS_JOIN));
}

void CChannelListDlg::OnCommand(uint32_t id) {
    switch (id) {
        case IDOK:
        case IDCANCEL:
        case ID_LIST_CLOSE:
            done(static_cast<int>(id));
            return;
        case CHANNELS_JOIN: {
            const QModelIndexList rows = table_->selectionModel()->selectedRows();
            // With no row selected -1 is passed on, and JoinRow() leaves the dialog open when the
            // model gives an empty name for it.
            JoinRow(rows.isEmpty() ? -1 : rows.front().row());
            return;
        }
        case CHANNELS_SORT_NAME:
            model_.SetSortKey(CChannelListModel::SortKey::Name);
            return;
        case CHANNELS_SORT_USERS:
            model_.SetSortKey(CChannelListModel::SortKey::Users);
            return;
        case CHANNELS_REFRESH:
            emit RefreshRequested();
            return;
        default:
            return;
    }
}

}  // namespace quill
