/*
 * Holds the policies in one multi-string value that is parsed and rewritten as a whole. A lookup
 * loads the list and takes the host's entry if it has not ended; a store loads it, drops the
 * host's old entry and the ended ones, adds the new one and writes the list back. Both fold the
 * host to lower case first, so plain equality is enough. Entries that do not parse are skipped on
 * loading and thus vanish at the next successful store.
 */
#include "settings/StsPolicies.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "settings/VORegistry.h"

namespace quill {

namespace {

// Room for every entry at the longest host name (255) and numbers.
constexpr size_t BUFFER_UNITS = STS_MAX_HOSTS * 300 + 2;

struct Entry {
    std::string host;
    uint16_t port = 0;
    int64_t expiry = 0;
};

// Host names compare without case; the value keeps them in lower case.
std::string Folded(const std::string& host) {
    std::string out = host;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// For "host 6697 900" the spaces are at 4 and 9, and each number must end exactly at its limit, so
// "6697x" or a fourth field fails. The entry must come in fresh: port 70000 does not fit,
// from_chars leaves e.port at 0, and the zero test refuses it.
bool ParseEntry(const std::string& text, Entry& e) {
    const size_t a = text.find(' ');
    const size_t b = a == std::string::npos ? a : text.find(' ', a + 1);
    if (a == 0 || b == std::string::npos) {
        return false;
    }
    e.host = text.substr(0, a);
    const char* p = text.data() + a + 1;
    const char* q = text.data() + b;
    const char* end = text.data() + text.size();
    return std::from_chars(p, q, e.port).ptr == q && e.port != 0 &&
           std::from_chars(q + 1, end, e.expiry).ptr == end;
}

std::vector<Entry> Load(CVORegistry& key) {
    std::vector<char16_t> buffer(BUFFER_UNITS);
    // A missing value, or one larger than the buffer, gives length 0 and so an empty list.
    const size_t length = key.ReadTextList(u"sts", buffer.data(), buffer.size());
    std::vector<Entry> entries;
    std::string piece;
    // Goes one step past the end, where a NUL is supplied, so a last entry without its own
    // terminator is still taken.
    for (size_t i = 0; i <= length; ++i) {
        const char16_t c = i < length ? buffer[i] : u'\0';
        if (c != u'\0') {
            // Host names and numbers are ASCII; anything else spoils the entry.
            piece += c < 0x80 ? static_cast<char>(c) : '\0';
            continue;
        }
        Entry e;
        if (!piece.empty() && piece.find('\0') == std::string::npos && ParseEntry(piece, e)) {
            entries.push_back(std::move(e));
        }
        piece.clear();
    }
    return entries;
}

}  // namespace

bool LookUpStsPolicy(const std::string& host, int64_t now, uint16_t& port, CStore& store) {
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    const std::string folded = Folded(host);
    for (const Entry& e : Load(key)) {
        if (e.host == folded && e.expiry > now) {
            port = e.port;
            return true;
        }
    }
    return false;
}

bool StoreStsPolicy(const std::string& host, uint16_t port, uint32_t duration, int64_t now,
                    CStore& store) {
    const std::string folded = Folded(host);
    if (folded.empty() || folded.size() > 255 || folded.find_first_of(" \t") != std::string::npos) {
        return false;
    }
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    std::vector<Entry> entries = Load(key);
    std::erase_if(entries, [&](const Entry& e) { return e.host == folded || e.expiry <= now; });
    if (duration != 0 && port != 0) {
        // Latest expiry first, so the cut below drops the policy that ends soonest: 32 entries
        // shrink to 31, and the new one makes 32 again.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.expiry > b.expiry; });
        if (entries.size() >= STS_MAX_HOSTS) {
            entries.resize(STS_MAX_HOSTS - 1);
        }
        entries.push_back(Entry{folded, port, now + duration});
    }
    WideString data;
    for (const Entry& e : entries) {
        const std::string text =
            e.host + " " + std::to_string(e.port) + " " + std::to_string(e.expiry);
        data.append(text.begin(), text.end());
        data += u'\0';
    }
    // With no entries left, these two NULs are the whole value, and Load reads them as an empty
    // list.
    data.append(2, u'\0');
    const bool written = key.WriteTextList(u"sts", data.data(), data.size());
    // Close stands first so that it runs even when the write failed.
    return key.Close() && written;
}

}  // namespace quill
