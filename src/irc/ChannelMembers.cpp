#include "irc/ChannelMembers.h"

#include <algorithm>

#include "base/CodePage.h"

namespace quill {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Names are shown cut to 255 characters.
WideString ConvertName(uint32_t codePage, std::string_view name) {
    WideString w = Widen(codePage, name);
    if (w.size() > 255) {
        w.resize(255);
    }
    return w;
}

}  // namespace

bool CMemberList::Empty() const {
    std::lock_guard lock(mutex_);
    return members_.empty();
}

void CMemberList::AddUnique(std::string_view nick, std::string_view channel, uint8_t flags) {
    std::lock_guard lock(mutex_);
    for (const auto& m : members_) {
        if (m.nick == nick && m.channel == channel) {
            return;
        }
    }
    members_.push_back(ChannelMember{std::string(nick), std::string(channel), flags});
}

void CMemberList::AddOrSetFlags(std::string_view nick, std::string_view channel, uint8_t flags) {
    std::lock_guard lock(mutex_);
    for (auto& m : members_) {
        if (m.nick == nick && m.channel == channel) {
            m.flags = flags;
            return;
        }
    }
    members_.push_back(ChannelMember{std::string(nick), std::string(channel), flags});
}

void CMemberList::Remove(std::string_view nick, std::string_view channel) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(members_.begin(), members_.end(), [&](const ChannelMember& m) {
        return m.nick == nick && m.channel == channel;
    });
    if (it != members_.end()) {
        members_.erase(it);
    }
}

bool CMemberList::NextOfNick(std::string_view nick, size_t& index, ChannelMember& out) const {
    std::lock_guard lock(mutex_);
    for (; index < members_.size(); ++index) {
        if (members_[index].nick == nick) {
            out = members_[index];
            return true;
        }
    }
    return false;
}

void CMemberList::RenameNick(std::string_view from, std::string_view to) {
    std::lock_guard lock(mutex_);
    for (auto& m : members_) {
        if (m.nick == from) {
            m.nick = to;
        }
    }
}

void CMemberList::ChangeFlag(std::string_view nick, std::string_view channel, uint8_t flag,
                             bool set) {
    std::lock_guard lock(mutex_);
    for (auto& m : members_) {
        if (m.nick == nick && m.channel == channel) {
            m.flags = static_cast<uint8_t>(set ? (m.flags | flag) : (m.flags & ~flag));
            return;
        }
    }
}

void CMemberList::Clear() {
    std::lock_guard lock(mutex_);
    members_.clear();
}

std::vector<WideString> CMemberList::ListChannel(std::string_view channel, uint32_t codePage,
                                                 bool withMarks) const {
    std::vector<ChannelMember> copy = Snapshot();
    std::vector<WideString> out;
    for (const auto& m : copy) {
        if (!EqualsNoCase(m.channel, channel)) {
            continue;
        }
        WideString name = ConvertName(codePage, m.nick);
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
    std::vector<ChannelMember> copy = Snapshot();
    std::vector<WideString> out;
    for (const auto& m : copy) {
        if (m.nick == nick) {
            out.push_back(ConvertName(codePage, m.channel));
        }
    }
    return out;
}

std::vector<ChannelMember> CMemberList::Snapshot() const {
    std::lock_guard lock(mutex_);
    return members_;
}

}  // namespace quill
