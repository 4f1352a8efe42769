/*
 * Keeps a two-level map from nick to channel to flags, with names as they were written, while
 * counts and channel marks are keyed by case-folded channel names. Additions go through AddLocked,
 * which stamps a new entry with a rising order number; the listing methods copy entries out and
 * let InOrder sort them by it. byNick_, channelSizes_ and size_ describe the same entries, so a
 * change to one must be carried to the others under mutex_. Methods ending in Locked expect the
 * caller to hold that mutex, which is not recursive. BeginNames and EndNames work as a pair around
 * a names reply.
 */
#include "irc/ChannelMembers.h"

#include <algorithm>

#include "base/CodePage.h"

namespace quill {

namespace {

// Names are shown cut to 255 characters.
WideString ConvertName(uint32_t codePage, std::string_view name) {
    WideString w = Widen(codePage, name);
    if (w.size() > 255) {
        w.resize(255);
    }
    return w;
}

struct Ordered {
    uint64_t order;
    ChannelMember member;
};

// The entries come from maps keyed by name, so record order has to be restored from the stamps. No
// two entries share a stamp, so a sort that is not stable is enough.
std::vector<ChannelMember> InOrder(std::vector<Ordered> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
    std::vector<ChannelMember> out;
    out.reserve(entries.size());
    for (auto& e : entries) {
        out.push_back(std::move(e.member));
    }
    return out;
}

}  // namespace

// Keys keep their written case, so the whole record is walked and each channel key folded:
// "#Quill" and "#quill" both go. This lowers size_ but leaves the channelSizes_ entry for the
// caller to erase.
void CMemberList::ForgetChannelLocked(const std::string& folded) {
    for (auto it = byNick_.begin(); it != byNick_.end();) {
        Memberships& channels = it->second;
        for (auto m = channels.begin(); m != channels.end();) {
            if (FoldCase(m->first) == folded) {
                m = channels.erase(m);
                --size_;
            } else {
                ++m;
            }
        }
        // A nick left without channels is erased as well, so byNick_ holds no empty rows. erase
        // hands back the next position, as the old iterator is no longer valid.
        it = channels.empty() ? byNick_.erase(it) : std::next(it);
    }
}

// Reads mapping_, so callers hold mutex_ although the name does not say so. Folding replaces
// characters one for one and keeps the length, which Contains relies on.
std::string CMemberList::FoldCase(std::string_view s) const {
    std::string out(s);
    for (char& c : out) {
        c = FoldNickCase(c, mapping_);
    }
    return out;
}

bool CMemberList::Empty() const {
    std::lock_guard lock(mutex_);
    return size_ == 0;
}

CMemberList::AddResult CMemberList::AddLocked(std::string_view nick, std::string_view channel,
                                              uint8_t flags, bool setFlags) {
    // The empty test spares folding the name as long as no channel has been dropped.
    if (!droppedChannels_.empty() && droppedChannels_.count(FoldCase(channel)) != 0) {
        return AddResult::Ignored;
    }
    // An entry present already (a names reply repeating what is tracked) is
    // found without copying either name.
    auto of = byNick_.find(nick);
    if (of != byNick_.end()) {
        const auto entry = of->second.find(channel);
        if (entry != of->second.end()) {
            // With AddUnique the flags already there win. In both cases the entry keeps its order,
            // so a repeated name does not move in the lists.
            if (setFlags) {
                entry->second.flags = flags;
            }
            return AddResult::Recorded;
        }
    } else {
        of = byNick_.emplace(std::string(nick), Memberships()).first;
    }
    of->second.emplace(std::string(channel), Membership{flags, nextOrder_++});
    ++size_;
    std::string folded = FoldCase(channel);
    auto size = channelSizes_.find(folded);
    if (size == channelSizes_.end()) {
        size = channelSizes_.emplace(folded, 0).first;
    }
    // The new entry is counted before the test: number 100000 is still recorded, while number
    // 100001 ends the tracking and is forgotten with the rest.
    if (++size->second <= MAX_CHANNEL_MEMBERS) {
        return AddResult::Recorded;
    }
    // Past the bound: the channel is no longer tracked at all.
    channelSizes_.erase(size);
    // This may erase the row that "of" points to, so that iterator must not be used from here on.
    ForgetChannelLocked(folded);
    // The mark stays until Clear; a new names reply does not lift it, and further additions return
    // Ignored.
    droppedChannels_.insert(std::move(folded));
    return AddResult::Dropped;
}

CMemberList::AddResult CMemberList::AddUnique(std::string_view nick, std::string_view channel,
                                              uint8_t flags) {
    std::lock_guard lock(mutex_);
    return AddLocked(nick, channel, flags, false);
}

CMemberList::AddResult CMemberList::AddOrSetFlags(std::string_view nick, std::string_view channel,
                                                  uint8_t flags) {
    std::lock_guard lock(mutex_);
    return AddLocked(nick, channel, flags, true);
}

std::optional<CMemberList::EntryRef> CMemberList::FindLocked(std::string_view nick,
                                                             std::string_view channel) {
    const auto of = byNick_.find(nick);
    if (of == byNick_.end()) {
        return std::nullopt;
    }
    const auto entry = of->second.find(channel);
    if (entry == of->second.end()) {
        return std::nullopt;
    }
    return EntryRef{of, entry};
}

// Takes one entry off both the channel's count and the total. A count that reaches zero is
// removed, so channelSizes_ does not collect channels nobody is in.
void CMemberList::UncountLocked(std::string_view channel) {
    const auto size = channelSizes_.find(FoldCase(channel));
    if (size != channelSizes_.end() && --size->second == 0) {
        channelSizes_.erase(size);
    }
    --size_;
}

void CMemberList::Remove(std::string_view nick, std::string_view channel) {
    std::lock_guard lock(mutex_);
    const auto found = FindLocked(nick, channel);
    if (!found) {
        return;
    }
    // Must come before the erase: the argument is a view of the key that the erase frees.
    UncountLocked(found->entry->first);
    found->of->second.erase(found->entry);
    if (found->of->second.empty()) {
        byNick_.erase(found->of);
    }
}

std::vector<ChannelMember> CMemberList::EntriesOfLocked(std::string_view nick) const {
    std::vector<Ordered> entries;
    const auto of = byNick_.find(nick);
    if (of != byNick_.end()) {
        for (const auto& [channel, m] : of->second) {
            entries.push_back(Ordered{m.order, ChannelMember{std::string(nick), channel, m.flags}});
        }
    }
    return InOrder(std::move(entries));
}

std::vector<ChannelMember> CMemberList::EntriesOf(std::string_view nick) const {
    std::lock_guard lock(mutex_);
    return EntriesOfLocked(nick);
}

void CMemberList::RenameNick(std::string_view from, std::string_view to) {
    std::lock_guard lock(mutex_);
    if (from == to) {
        return;
    }
    const auto of = byNick_.find(from);
    if (of == byNick_.end()) {
        return;
    }
    // The row is taken out and erased before the new nick is inserted, so "of" is not needed once
    // the map changes. The entries keep their flags and order, and so their places in the lists.
    Memberships moved = std::move(of->second);
    byNick_.erase(of);
    Memberships& target = byNick_[std::string(to)];
    for (auto& [channel, m] : moved) {
        // When both nicks were in the channel, the flags and order under the new nick stay and the
        // moved entry is discarded, so the counts drop by one.
        if (!target.try_emplace(channel, m).second) {
            // The new nick was tracked there already: one entry stays.
            UncountLocked(channel);
        }
    }
}

void CMemberList::ChangeFlag(std::string_view nick, std::string_view channel, uint8_t flag,
                             bool set) {
    std::lock_guard lock(mutex_);
    if (const auto found = FindLocked(nick, channel)) {
        uint8_t& flags = found->entry->second.flags;
        // Other bits are left alone: clearing 4 in flags 5 gives 5 & ~4 = 1, so an operator with
        // voice keeps the voice.
        flags = static_cast<uint8_t>(set ? (flags | flag) : (flags & ~flag));
    }
}

// nextOrder_ and mapping_ are kept: later entries go on with higher stamps, and names are still
// compared as before.
void CMemberList::Clear() {
    std::lock_guard lock(mutex_);
    byNick_.clear();
    channelSizes_.clear();
    droppedChannels_.clear();
    namesEnded_.clear();
    size_ = 0;
}

void CMemberList::SetCaseMapping(CaseMapping mapping) {
    std::lock_guard lock(mutex_);
    if (mapping == mapping_) {
        return;
    }
    // Set first, because FoldCase reads it for everything rebuilt below.
    mapping_ = mapping;
    // The folded keys follow the new comparison.
    NameMap<size_t> sizes;
    // Counted afresh from the names as written, since folded keys cannot be split again and two
    // old keys may now be one. byNick_ and size_ do not depend on the mapping.
    for (const auto& [nick, of] : byNick_) {
        for (const auto& entry : of) {
            ++sizes[FoldCase(entry.first)];
        }
    }
    channelSizes_ = std::move(sizes);
    NameSet dropped, ended;
    for (const std::string& name : droppedChannels_) {
        dropped.insert(FoldCase(name));
    }
    for (const std::string& name : namesEnded_) {
        ended.insert(FoldCase(name));
    }
    droppedChannels_ = std::move(dropped);
    namesEnded_ = std::move(ended);
}

void CMemberList::BeginNames(std::string_view channel) {
    std::lock_guard lock(mutex_);
    const auto ended = namesEnded_.find(FoldCase(channel));
    if (ended == namesEnded_.end()) {
        return;  // the reply goes on, or it is the channel's first
    }
    // Removing the mark makes the clearing happen once per reply: further lines of the same reply
    // find no mark and add to the list until EndNames sets it again.
    namesEnded_.erase(ended);
    const std::string folded = FoldCase(channel);
    ForgetChannelLocked(folded);
    channelSizes_.erase(folded);
}

void CMemberList::EndNames(std::string_view channel) {
    std::lock_guard lock(mutex_);
    namesEnded_.insert(FoldCase(channel));
}

bool CMemberList::Contains(std::string_view nick, std::string_view channel) const {
    std::lock_guard lock(mutex_);
    const std::string foldedNick = FoldCase(nick);
    const std::string foldedChannel = FoldCase(channel);
    for (const auto& [name, of] : byNick_) {
        // Lengths are compared first to avoid folding most nicks. The search goes on after a
        // matching nick without the channel, as another spelling of the nick may have it.
        if (name.size() != nick.size() || FoldCase(name) != foldedNick) {
            continue;
        }
        for (const auto& entry : of) {
            if (FoldCase(entry.first) == foldedChannel) {
                return true;
            }
        }
    }
    return false;
}

std::vector<ChannelMember> CMemberList::MembersOf(std::string_view channel) const {
    std::vector<Ordered> entries;
    {
        // The lock covers the copying alone; the sorting works on the copies after it is released.
        std::lock_guard lock(mutex_);
        const std::string folded = FoldCase(channel);
        for (const auto& [nick, of] : byNick_) {
            for (const auto& [name, m] : of) {
                if (FoldCase(name) == folded) {
                    entries.push_back(Ordered{m.order, ChannelMember{nick, name, m.flags}});
                }
            }
        }
    }
    return InOrder(std::move(entries));
}

std::vector<WideString> CMemberList::ListChannel(std::string_view channel, uint32_t codePage,
                                                 bool withMarks) const {
    std::vector<WideString> out;
    for (const auto& m : MembersOf(channel)) {
        WideString name = ConvertName(codePage, m.nick);
        // Operator is tested first, so flags 5 give "@" and not "+". The mark goes in after the
        // cut, so a marked name can be 256 characters long.
        if (withMarks && (m.flags & MEMBER_OP) != 0) {
            name.insert(name.begin(), u'@');
        } else if (withMarks && (m.flags & MEMBER_VOICE) != 0) {
            name.insert(name.begin(), u'+');
        }
        out.push_back(std::move(name));
    }
    return out;
}

std::vector<WideString> CMemberList::ListChannelsOf(std::string_view nick,
                                                    uint32_t codePage) const {
    std::vector<WideString> out;
    for (const auto& m : EntriesOf(nick)) {
        out.push_back(ConvertName(codePage, m.channel));
    }
    return out;
}

std::vector<ChannelMember> CMemberList::Snapshot() const {
    std::vector<Ordered> entries;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [nick, of] : byNick_) {
            for (const auto& [channel, m] : of) {
                entries.push_back(Ordered{m.order, ChannelMember{nick, channel, m.flags}});
            }
        }
    }
    return InOrder(std::move(entries));
}

}  // namespace quill
