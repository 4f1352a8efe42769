#pragma once
// The engine's record of who is in which channel, written by the line parser on
// the network thread and read by the UI thread.
//
// Entries are indexed by nick and then by channel, so a names reply, a JOIN, a
// PART, a QUIT or a NICK costs the same however many members are tracked; a
// channel pushed past MAX_CHANNEL_MEMBERS loses its tracking instead of
// growing the record without end.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/NameMap.h"
#include "base/Strings.h"
#include "base/WideString.h"

namespace quill {

inline constexpr uint8_t MEMBER_VOICE = 1;
inline constexpr uint8_t MEMBER_OP = 4;

struct ChannelMember {
    std::string nick;
    std::string channel;
    uint8_t flags = 0;
};

// Every operation takes the list's own lock for its duration only, so a
// reader on the UI thread never sees an entry half changed.
class CMemberList {
public:
    static constexpr size_t MAX_CHANNEL_MEMBERS = 100000;

    enum class AddResult {
        Recorded,  // added, or the entry was there already
        Dropped,   // this one pushed the channel past the bound: its tracking ended
        Ignored,   // the channel's tracking ended earlier
    };

    bool Empty() const;
    // Records (nick, channel) unless that pair is present already.
    AddResult AddUnique(std::string_view nick, std::string_view channel, uint8_t flags);
    // Records the pair with flags, or sets the flags of the entry present.
    AddResult AddOrSetFlags(std::string_view nick, std::string_view channel, uint8_t flags);
    void Remove(std::string_view nick, std::string_view channel);
    // The entries of nick, in record order.
    std::vector<ChannelMember> EntriesOf(std::string_view nick) const;
    void RenameNick(std::string_view from, std::string_view to);
    // Sets or clears flag on the entry for the pair, if any.
    void ChangeFlag(std::string_view nick, std::string_view channel, uint8_t flag, bool set);
    // Forgets every entry, and that any channel's tracking had ended.
    void Clear();
    // How channel names (and the nicks Contains looks for) are compared; the
    // server says so in its 005 lines, rfc1459 until then.
    void SetCaseMapping(CaseMapping mapping);
    // A names reply for a channel whose last reply ended (366) starts its
    // list anew: what the server lists now is who is there.
    void BeginNames(std::string_view channel);
    void EndNames(std::string_view channel);
    // Whether nick is a member of channel now, both compared as the server does.
    bool Contains(std::string_view nick, std::string_view channel) const;

    std::vector<WideString> ListChannel(std::string_view channel, uint32_t codePage,
                                        bool withMarks) const;
    std::vector<WideString> ListChannelsOf(std::string_view nick, uint32_t codePage) const;
    // The entries of a channel in record order, nicks whole.
    std::vector<ChannelMember> MembersOf(std::string_view channel) const;
    // Every entry, in record order.
    std::vector<ChannelMember> Snapshot() const;

private:
    struct Membership {
        uint8_t flags = 0;
        uint64_t order = 0;
    };
    // Channel (as the server wrote it) -> membership, for one nick.
    using Memberships = NameMap<Membership>;

    AddResult AddLocked(std::string_view nick, std::string_view channel, uint8_t flags,
                        bool setFlags);
    struct EntryRef {
        NameMap<Memberships>::iterator of;
        Memberships::iterator entry;
    };
    // The entry for the pair, found as the names were written.
    std::optional<EntryRef> FindLocked(std::string_view nick, std::string_view channel);
    // One entry of channel is gone from the counts.
    void UncountLocked(std::string_view channel);
    std::vector<ChannelMember> EntriesOfLocked(std::string_view nick) const;
    // Every membership in the channel of that folded name goes.
    void ForgetChannelLocked(const std::string& folded);
    std::string FoldCase(std::string_view s) const;

    mutable std::mutex mutex_;
    NameMap<Memberships> byNick_;
    NameMap<size_t> channelSizes_;  // by folded channel name
    NameSet droppedChannels_;       // folded names
    NameSet namesEnded_;            // folded names of channels whose names reply ended
    CaseMapping mapping_ = CaseMapping::Rfc1459;
    uint64_t nextOrder_ = 0;
    size_t size_ = 0;
};

}  // namespace quill
