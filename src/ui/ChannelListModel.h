#pragma once
// The server's channel list (322 replies between 321 and 323) as a table of
// name, users and topic: filled as the replies arrive, at most
// CHANNEL_LIST_LIMIT entries (the rest are counted, not kept), filtered by a
// text (in name or topic, letter case ignored) and sorted by name or users.
// New entries reach the views in batches, so a long list keeps the window
// responsive.

#include <QAbstractTableModel>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "base/WideString.h"

namespace quill {

inline constexpr size_t CHANNEL_LIST_LIMIT = 50000;
// Characters of a topic the list keeps (a table row shows fewer).
inline constexpr size_t CHANNEL_TOPIC_LIMIT = 100;

class CChannelListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class SortKey { Users, Name };

    explicit CChannelListModel(QObject* parent = nullptr);

    // 321: a new list begins. 322: one entry, "me #chan users :topic". 323: the end.
    void Begin();
    void AddReply(WideStringView text);
    void End();
    bool Receiving() const { return receiving_; }
    size_t Kept() const { return entries_.size(); }
    size_t Cut() const { return cut_; }
    // Entries shown now (after the filter), with the ones not yet handed to the views.
    size_t Shown() const { return visible_.size(); }

    void SetFilter(const QString& filter);
    void SetSortKey(SortKey key);
    SortKey Sorting() const { return sortKey_; }
    // The channel name of a shown row; empty beyond the rows.
    WideString ChannelAt(int row) const;
    // Hands entries that arrived to the views now, instead of at the next batch.
    void Flush();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void Changed();

private:
    // The texts of all entries live in one buffer: a long list costs its
    // characters and 16 bytes an entry, not two strings each.
    struct Entry {
        uint32_t name = 0;  // offset into text_
        uint32_t topic = 0;
        uint16_t nameLength = 0;
        uint16_t topicLength = 0;
        uint32_t users = 0;
    };
    WideStringView Name(const Entry& entry) const {
        return WideStringView(text_).substr(entry.name, entry.nameLength);
    }
    WideStringView TopicOf(const Entry& entry) const {
        return WideStringView(text_).substr(entry.topic, entry.topicLength);
    }
    bool Passes(const Entry& entry) const;
    void Rebuild();
    void SortVisible();

    std::vector<Entry> entries_;
    WideString text_;
    std::vector<uint32_t> visible_;  // indices into entries_, in the shown order
    size_t handed_ = 0;              // rows of visible_ the views know
    size_t pendingFrom_ = 0;         // entries_ not yet looked at for visible_
    size_t cut_ = 0;
    bool receiving_ = false;
    WideString filter_;  // case folded
    SortKey sortKey_ = SortKey::Users;
    QTimer batch_;
};

}  // namespace quill
