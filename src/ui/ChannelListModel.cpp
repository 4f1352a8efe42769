/*
 * Stores each reply as an Entry plus its characters in text_, and keeps in visible_ the indices of
 * entries that pass the filter. The views know the first handed_ rows of visible_; Flush moves
 * that mark forward, called by the timer or once enough entries wait. The calls come as Begin,
 * AddReply for each entry, then End: rows stay in arrival order until End sorts them. A new filter
 * or sort key rebuilds visible_ from all entries as a model reset.
 */
#include "ui/ChannelListModel.h"

#include <algorithm>

#include "base/Strings.h"
#include "platform/qt/QtText.h"
#include "present/FormattingCodes.h"

namespace quill {

namespace {

constexpr int kBatchMs = 100;
// A batch also goes when this many entries wait, however fast they come.
constexpr size_t kBatchEntries = 1000;

// The second argument must be case folded already; only text is folded here, one character at a
// time, so no folded copy is made.
bool ContainsFolded(WideStringView text, WideStringView folded) {
    if (folded.empty()) {
        return true;
    }
    if (text.size() < folded.size()) {
        return false;
    }
    for (size_t i = 0; i + folded.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < folded.size() && FoldCase(text[i + k]) == folded[k]) {
            ++k;
        }
        if (k == folded.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

CChannelListModel::CChannelListModel(QObject* parent) : QAbstractTableModel(parent) {
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, &CChannelListModel::Flush);
}

void CChannelListModel::Begin() {
    beginResetModel();
    // clear() alone keeps the capacity, so each container is also asked to give its memory back.
    // Entries, text and visible_ refer to one another by position and must be emptied together,
    // inside the one reset.
    entries_.clear();
    entries_.shrink_to_fit();
    text_.clear();
    text_.shrink_to_fit();
    visible_.clear();
    visible_.shrink_to_fit();
    handed_ = 0;
    pendingFrom_ = 0;
    cut_ = 0;
    receiving_ = true;
    endResetModel();
    emit Changed();
}

void CChannelListModel::AddReply(WideStringView text) {
    // "me #chan users :topic"
    const size_t first = text.find(u' ');
    if (first == WideStringView::npos) {
        return;
    }
    const size_t second = text.find(u' ', first + 1);
    if (second == WideStringView::npos) {
        return;
    }
    // Replies with fewer than two spaces have returned above, so they don't count as cut.
    if (entries_.size() >= CHANNEL_LIST_LIMIT) {
        ++cut_;
        return;
    }
    // A name longer than any server allows is cut like a topic.
    const WideStringView name =
        CutText(text.substr(first + 1, second - first - 1), CHANNEL_TOPIC_LIMIT);
    if (name.empty()) {
        return;
    }
    Entry entry;
    const size_t third = text.find(u' ', second + 1);
    const WideStringView users = text.substr(
        second + 1, third == WideStringView::npos ? WideStringView::npos : third - second - 1);
    for (const char16_t c : users) {
        // The bound is tested before the multiplication: 100000000 still passes and gives at most
        // 1000000009, which fits uint32_t. A character that isn't a digit ends the number, so
        // "12x" counts as 12 and an empty field as 0.
        if (c < u'0' || c > u'9' || entry.users > 100000000) {
            break;
        }
        entry.users = entry.users * 10 + static_cast<uint32_t>(c - u'0');
    }
    WideString topic;
    if (third != WideStringView::npos) {
        WideStringView rest = text.substr(third + 1);
        if (!rest.empty() && rest.front() == u':') {
            rest.remove_prefix(1);
        }
        topic = WideString(CutText(StripFormattingCodes(rest), CHANNEL_TOPIC_LIMIT));
    }
    // Offsets stay valid when text_ grows and moves, where pointers or views would not. If text_
    // holds 40 characters, the name "#ab" gets offset 40 and length 3, and its topic starts at 43.
    entry.name = static_cast<uint32_t>(text_.size());
    entry.nameLength = static_cast<uint16_t>(name.size());
    text_ += name;
    entry.topic = static_cast<uint32_t>(text_.size());
    entry.topicLength = static_cast<uint16_t>(topic.size());
    text_ += topic;
    entries_.push_back(std::move(entry));
    if (entries_.size() - pendingFrom_ >= kBatchEntries) {
        Flush();
    } else if (!batch_.isActive()) {
        batch_.start();
    }
}

// receiving_ must be false before Rebuild, which sorts only then. Rebuild also takes in the
// entries still waiting for a batch, so the timer can be stopped without losing them.
void CChannelListModel::End() {
    receiving_ = false;
    batch_.stop();
    // The room kept for growing goes back.
    text_.shrink_to_fit();
    entries_.shrink_to_fit();
    Rebuild();  // sorted, now that it is whole
}

bool CChannelListModel::Passes(const Entry& entry) const {
    return ContainsFolded(Name(entry), filter_) || ContainsFolded(TopicOf(entry), filter_);
}

void CChannelListModel::Flush() {
    // pendingFrom_ moves past each entry whether it passes or not, so an entry is tested once
    // here. With 1000 rows handed over and 40 new ones passing, rows 1000 to 1039 are inserted.
    for (; pendingFrom_ < entries_.size(); ++pendingFrom_) {
        if (Passes(entries_[pendingFrom_])) {
            visible_.push_back(static_cast<uint32_t>(pendingFrom_));
        }
    }
    if (visible_.size() > handed_) {
        // While the list arrives, new entries go below; it is sorted at its end.
        beginInsertRows(QModelIndex(), static_cast<int>(handed_),
                        static_cast<int>(visible_.size()) - 1);
        // rowCount reads handed_, so it has to change between the begin and end calls, as Qt's
        // models require.
        handed_ = visible_.size();
        endInsertRows();
    }
    emit Changed();
}

// Reorders rows without telling the views, so it must run inside a model reset, as it does in
// Rebuild. The sort is stable and Rebuild fills visible_ in index order, so entries with equal
// keys keep their order of arrival. Users sort from most to fewest, names upward with case folded.
void CChannelListModel::SortVisible() {
    if (sortKey_ == SortKey::Users) {
        std::stable_sort(visible_.begin(), visible_.end(), [this](uint32_t a, uint32_t b) {
            return entries_[a].users > entries_[b].users;
        });
    } else {
        std::stable_sort(visible_.begin(), visible_.end(), [this](uint32_t a, uint32_t b) {
            const WideStringView x = Name(entries_[a]);
            const WideStringView y = Name(entries_[b]);
            return std::lexicographical_compare(
                x.begin(), x.end(), y.begin(), y.end(),
                [](char16_t p, char16_t q) { return FoldCase(p) < FoldCase(q); });
        });
    }
}

void CChannelListModel::Rebuild() {
    beginResetModel();
    visible_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (Passes(entries_[i])) {
            visible_.push_back(static_cast<uint32_t>(i));
        }
    }
    // The loop above has looked at the waiting entries too; without this the next Flush would add
    // them a second time.
    pendingFrom_ = entries_.size();
    if (!receiving_) {
        SortVisible();
    }
    handed_ = visible_.size();
    endResetModel();
    emit Changed();
}

void CChannelListModel::SetFilter(const QString& filter) {
    WideString folded = filter.toStdU16String();
    for (char16_t& c : folded) {
        c = FoldCase(c);
    }
    // Compared after folding, so a change of letter case alone causes no reset, which would cost
    // the views their selection.
    if (folded == filter_) {
        return;
    }
    filter_ = std::move(folded);
    Rebuild();
}

// While a list is arriving the new key is only remembered; the rows take its order when End
// rebuilds them.
void CChannelListModel::SetSortKey(SortKey key) {
    sortKey_ = key;
    Rebuild();
}

WideString CChannelListModel::ChannelAt(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= handed_) {
        return WideString();
    }
    return WideString(Name(entries_[visible_[static_cast<size_t>(row)]]));
}

int CChannelListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(handed_);
}

int CChannelListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant CChannelListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= handed_) {
        return QVariant();
    }
    const Entry& entry = entries_[visible_[static_cast<size_t>(index.row())]];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case 0:
                return ToQString(Name(entry));
            case 1:
                // Handed over as a number rather than as text; the view does the formatting.
                return static_cast<uint>(entry.users);
            default:
                return ToQString(TopicOf(entry));
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == 1) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

QVariant CChannelListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    switch (section) {
        case 0:
            return QStringLiteral("Channel");
        case 1:
            return QStringLiteral("Users");
        default:
            return QStringLiteral("Topic");
    }
}

}  // namespace quill
