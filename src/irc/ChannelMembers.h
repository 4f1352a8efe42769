#pragma once
// The engine's record of who is in which channel, written by the line parser on
// the network thread and read by the UI thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    bool Empty() const;
    // Appends (nick, channel) unless that pair is present already.
    void AddUnique(std::string_view nick, std::string_view channel, uint8_t flags);
    // Appends the pair with flags, or sets the flags of the entry present.
    void AddOrSetFlags(std::string_view nick, std::string_view channel, uint8_t flags);
    // Removes the first entry for the pair.
    void Remove(std::string_view nick, std::string_view channel);
    // Copies the first entry of nick at or after index into out and moves index
    // to it; false when there is none.
    bool NextOfNick(std::string_view nick, size_t& index, ChannelMember& out) const;
    void RenameNick(std::string_view from, std::string_view to);
    // Sets or clears flag on the first entry for the pair, if any.
    void ChangeFlag(std::string_view nick, std::string_view channel, uint8_t flag, bool set);
    void Clear();

    std::vector<WideString> ListChannel(std::string_view channel, uint32_t codePage,
                                        bool withMarks) const;
    std::vector<WideString> ListChannelsOf(std::string_view nick, uint32_t codePage) const;
    std::vector<ChannelMember> Snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<ChannelMember> members_;
};

}  // namespace quill
