/*
 * Keeps the list of ignored senders and decides whether a given sender is on it. Text typed by the
 * user is first completed to the full three-part form, so Add, Remove and Find only ever compare
 * whole masks. Matches joins a sender's parts into one string of the same form and tries the masks
 * in turn until one fits. Both comparisons fold case with the list's current mapping, while the
 * masks keep the letters they were typed with. A changed mapping therefore applies from the next
 * call, but masks that become equal under it stay listed side by side.
 */
#include "irc/IgnoreList.h"

#include <algorithm>

namespace quill {

namespace {

// Characters from 0x80 up pass, so nicks outside ASCII can be masked.
bool FitsMask(WideStringView text) {
    return !text.empty() && std::none_of(text.begin(), text.end(),
                                         [](char16_t c) { return c <= u' ' || c == 0x7F; });
}

bool EqualFolded(WideStringView a, WideStringView b, CaseMapping mapping) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldNickCase(a[i], mapping) != FoldNickCase(b[i], mapping)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CaseMapping CaseMappingOfSupport(WideStringView params, CaseMapping current) {
    constexpr WideStringView key = u"CASEMAPPING=";
    size_t at = 0;
    while (at < params.size()) {
        // Without a further space, find gives npos; the clamp ends the last token at the end of
        // the text, and the step past it then ends the loop.
        const size_t end = std::min(params.find(u' ', at), params.size());
        const WideStringView token = params.substr(at, end - at);
        if (!token.empty() && token.front() == u':') {
            break;  // the trailing text says what the tokens are
        }
        if (token.substr(0, key.size()) == key) {
            std::string value;
            for (const char16_t c : token.substr(key.size())) {
                // A plain cast could turn a wide character into an unrelated ASCII letter, as
                // 0x161 into "a".
                value.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            }
            return CaseMappingNamed(value);
        }
        at = end + 1;
    }
    return current;
}

WideString CompleteIgnoreMask(WideStringView typed) {
    while (!typed.empty() && typed.front() == u' ') {
        typed.remove_prefix(1);
    }
    while (!typed.empty() && typed.back() == u' ') {
        typed.remove_suffix(1);
    }
    if (!FitsMask(typed)) {
        return WideString();
    }
    const size_t bang = typed.find(u'!');
    // The "@" counts only after the "!": "a@b!c" has none there and becomes "a@b!c@*".
    const size_t at = typed.find(u'@', bang == WideStringView::npos ? 0 : bang);
    WideString mask;
    if (bang == WideStringView::npos && at == WideStringView::npos) {
        mask = WideString(typed) + u"!*@*";
    } else if (bang == WideStringView::npos) {
        mask = u"*!" + WideString(typed);
    } else if (at == WideStringView::npos) {
        mask = WideString(typed) + u"@*";
    } else {
        mask = WideString(typed);
    }
    // An empty part matches anything of its place.
    const size_t b = mask.find(u'!');
    // Each branch above leaves a "!" with an "@" after it, so both positions are valid. "!@host"
    // splits into two empty parts and "host", giving "*!*@host".
    const size_t a = mask.find(u'@', b);
    WideString nick = mask.substr(0, b);
    WideString user = mask.substr(b + 1, a - b - 1);
    WideString host = mask.substr(a + 1);
    for (WideString* part : {&nick, &user, &host}) {
        if (part->empty()) {
            *part = u"*";
        }
    }
    return nick + u"!" + user + u"@" + host;
}

bool MatchesIgnoreMask(WideStringView mask, WideStringView subject, CaseMapping mapping) {
    // Iterative wildcard match: one backtrack point, linear in practice and
    // never worse than mask length times subject length.
    size_t m = 0;
    size_t s = 0;
    size_t star = WideStringView::npos;
    size_t resume = 0;
    while (s < subject.size()) {
        // Tested before equality, because the subject may hold a literal "*" that must not use up
        // the mask's wildcard.
        if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            resume = s;
        } else if (m < mask.size() && (mask[m] == u'?' || FoldNickCase(mask[m], mapping) ==
                                                              FoldNickCase(subject[s], mapping))) {
            ++m;
            ++s;
        } else if (star != WideStringView::npos) {
            // Lets the last "*" take one more character and retries: with "*ab" on "aab", the "b"
            // fails at the second "a", and matching restarts there.
            m = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*') {
        ++m;
    }
    return m == mask.size();
}

void CIgnoreList::SetMasks(const std::vector<WideString>& masks) {
    masks_.clear();
    for (const WideString& mask : masks) {
        Add(mask);
    }
}

int CIgnoreList::Find(WideStringView completed) const {
    for (size_t i = 0; i < masks_.size(); ++i) {
        if (EqualFolded(masks_[i], completed, mapping_)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool CIgnoreList::Add(WideStringView typed) {
    WideString mask = CompleteIgnoreMask(typed);
    if (mask.empty() || Find(mask) >= 0) {
        return false;
    }
    masks_.push_back(std::move(mask));
    return true;
}

bool CIgnoreList::Remove(WideStringView typed) {
    // Text that is no mask completes to an empty string, which Add never stores, so nothing is
    // found.
    const int index = Find(CompleteIgnoreMask(typed));
    if (index < 0) {
        return false;
    }
    masks_.erase(masks_.begin() + index);
    return true;
}

bool CIgnoreList::Matches(WideStringView nick, WideStringView user, WideStringView host) const {
    if (masks_.empty() || nick.empty()) {
        return false;
    }
    // A part the server did not send matches only a mask's "*" there.
    WideString subject(nick);
    subject += u'!';
    subject += user.empty() ? WideStringView(u"*") : user;
    subject += u'@';
    subject += host.empty() ? WideStringView(u"*") : host;
    for (const WideString& mask : masks_) {
        if (MatchesIgnoreMask(mask, subject, mapping_)) {
            return true;
        }
    }
    return false;
}

}  // namespace quill
