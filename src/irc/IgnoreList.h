#pragma once
// The senders the user does not want to hear from: masks of the form
// nick!user@host with "*" (any run) and "?" (any one character), compared in
// the letter case the server declares (CASEMAPPING in its 005 reply).

#include <string_view>
#include <vector>

#include "base/Strings.h"
#include "base/WideString.h"

namespace quill {

// The mapping a 005 reply's parameters declare, or `current` when they
// declare none.
CaseMapping CaseMappingOfSupport(WideStringView params, CaseMapping current);

// A mask as the user types it, completed: "nick" stands for "nick!*@*",
// "nick!user" for "nick!user@*", "user@host" for "*!user@host". Empty for a
// text that cannot be a mask (empty, or holding a blank or control character).
WideString CompleteIgnoreMask(WideStringView typed);

// Whether the whole of subject matches the mask's "*" and "?" patterns.
bool MatchesIgnoreMask(WideStringView mask, WideStringView subject, CaseMapping mapping);

class CIgnoreList {
public:
    // The masks are kept completed and without duplicates (in the mapping's case).
    void SetMasks(const std::vector<WideString>& masks);
    const std::vector<WideString>& Masks() const { return masks_; }
    void SetCaseMapping(CaseMapping mapping) { mapping_ = mapping; }
    CaseMapping Mapping() const { return mapping_; }

    // Adds the completed mask; false when it is not a mask or already listed.
    bool Add(WideStringView typed);
    // Removes the listed mask equal to the completed one; false when none is.
    bool Remove(WideStringView typed);
    bool Empty() const { return masks_.empty(); }

    // Whether a sender (its nick, user and host; user and host may be empty
    // when the server did not send them) matches any mask.
    bool Matches(WideStringView nick, WideStringView user, WideStringView host) const;

private:
    int Find(WideStringView completed) const;

    std::vector<WideString> masks_;
    CaseMapping mapping_ = CaseMapping::Rfc1459;
};

}  // namespace quill
