/*
 * Converts text between UTF-16 and 8-bit character sets by three routes: a hand-written UTF-8
 * codec, lookup tables for single-byte pages, and iconv for double-byte pages and for a locale
 * that is not UTF-8. DecodeText and EncodeText hand one worker per route to ConvertText, which
 * chooses by code page number. Tables are built once and shared between threads, while iconv
 * descriptors are cached per thread. The encoders read their input through ForEachCodePoint, so
 * surrogate pairs are joined in one place.
 */
#include "base/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quill {

// Right for ASCII alone: where char is signed, a byte such as 0xE9 would widen to 0xFFE9.
WideString WideFromAscii(std::string_view ascii) {
    return WideString(ascii.begin(), ascii.end());
}

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kUnmappable = '?';

struct PageInfo {
    uint32_t codePage;
    const char* charset;
    bool singleByte;
};

// An entry's position is also its index in TableFor's arrays. The order is free, since FindPage
// searches by number.
constexpr std::array<PageInfo, 16> kPages{{
    {866, "CP866", true},
    {1251, "CP1251", true},
    {1252, "CP1252", true},
    {1253, "CP1253", true},
    {1254, "CP1254", true},
    {1257, "CP1257", true},
    {20866, "KOI8-R", true},
    {21866, "KOI8-U", true},
    {28592, "ISO-8859-2", true},
    {28593, "ISO-8859-3", true},
    {28594, "ISO-8859-4", true},
    {28595, "ISO-8859-5", true},
    {28597, "ISO-8859-7", true},
    {932, "CP932", false},
    {936, "CP936", false},
    {949, "CP949", false},
}};

// Returns a pointer into kPages itself, not to a copy, because TableFor derives an index from the
// address.
const PageInfo* FindPage(uint32_t codePage) {
    for (const auto& p : kPages) {
        if (p.codePage == codePage) {
            return &p;
        }
    }
    return nullptr;
}

// ---- UTF-8 ---------------------------------------------------------------

void DecodeUtf8(std::string_view in, WideString& out) {
    out.clear();
    // Enough for any input: a four-byte sequence gives two units, shorter ones give one, and so
    // does a bad byte.
    out.reserve(in.size());
    // Most text is ASCII, whose bytes are its units: that run goes in one pass.
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    size_t i = 0;
    while (i < in.size() && bytes[i] < 0x80)
        ++i;
    out.assign(bytes, bytes + i);
    while (i < in.size()) {
        char32_t cp = 0;
        // A failed read leaves i alone, so one byte is skipped and the next is tried as a new
        // start: a final E2 82 gives two U+FFFD.
        if (ReadUtf8(in, i, cp)) {
            AppendUtf16(cp, out);
        } else {
            out.push_back(kReplacement);  // one per offending byte
            ++i;
        }
    }
}

// Walks UTF-16 as code points; a lone surrogate is reported as U+FFFD.
template <typename F>
void ForEachCodePoint(WideStringView in, F&& f) {
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The second argument is the
            // number of units taken.
            f(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00), 2);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            f(kReplacement, 1);
        } else {
            f(c, 1);
        }
    }
}

void EncodeUtf8(WideStringView in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    ForEachCodePoint(in, [&](char32_t cp, int) { AppendUtf8(cp, out); });
}

// ---- iconv ---------------------------------------------------------------

// One converter pair per charset and thread: iconv descriptors are not
// thread-safe, and opening one costs far more than a short conversion.
struct Converters {
    // This value is what iconv_open returns on failure, so it doubles as "not open" for the
    // destructor.
    iconv_t decode = reinterpret_cast<iconv_t>(-1);  // charset -> UTF-16LE
    iconv_t encode = reinterpret_cast<iconv_t>(-1);  // UTF-16LE -> charset
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters() {
        if (decode != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(decode);
        }
        if (encode != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(encode);
        }
    }
};

// Returns the calling thread's converters, opened on first request, or null if either direction
// cannot be opened. The cache owns them until the thread ends.
Converters* ConvertersFor(const std::string& charset) {
    thread_local std::map<std::string, std::unique_ptr<Converters>> cache;
    auto it = cache.find(charset);
    if (it == cache.end()) {
        auto conv = std::make_unique<Converters>();
        conv->decode = iconv_open("UTF-16LE", charset.c_str());
        conv->encode = iconv_open(charset.c_str(), "UTF-16LE");
        if (conv->decode == reinterpret_cast<iconv_t>(-1) ||
            conv->encode == reinterpret_cast<iconv_t>(-1)) {
            // The null entry remembers the failure, so later calls do not try again; conv closes
            // whichever descriptor did open as it goes out of scope.
            cache.emplace(charset, nullptr);
            return nullptr;
        }
        it = cache.emplace(charset, std::move(conv)).first;
    }
    return it->second.get();
}

void AppendUtf16Le(const char* bytes, size_t count, WideString& out) {
    // Combining the bytes by hand keeps the result independent of the machine's byte order: 3F 04
    // gives 0x043F. An odd last byte is left out.
    for (size_t i = 0; i + 1 < count; i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
}

// Works in rounds of at most 1024 output bytes. iconv advances src and lowers srcLeft itself, so
// each round resumes where the last one stopped. The result is built aside and moved into out at
// the end.
bool DecodeIconv(const std::string& charset, std::string_view in, WideString& out) {
    Converters* conv = ConvertersFor(charset);
    if (conv == nullptr) {
        return false;
    }
    // The descriptor is reused between calls, so state left by an earlier conversion is cleared
    // first.
    iconv(conv->decode, nullptr, nullptr, nullptr, nullptr);
    WideString result;
    result.reserve(in.size());
    char buffer[1024];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(conv->decode, &src, &srcLeft, &dst, &dstLeft);
        // Saved at once, since the append below may allocate and change errno.
        const int err = errno;
        AppendUtf16Le(buffer, sizeof buffer - dstLeft, result);
        if (rc != static_cast<size_t>(-1)) {
            break;
        }
        if (err == E2BIG) {
            continue;
        }
        if (err == EINVAL) {
            // Cut off at the end: each remaining byte is replaced.
            result.append(srcLeft, kReplacement);
            break;
        }
        // EILSEQ or anything else: replace one byte and go on after it.
        result.push_back(kReplacement);
        ++src;
        --srcLeft;
        iconv(conv->decode, nullptr, nullptr, nullptr, nullptr);
    }
    out = std::move(result);
    return true;
}

// Lays the text out as UTF-16LE bytes, then loops as DecodeIconv does. An error other than a full
// buffer counts as an unmappable character.
bool EncodeIconv(const std::string& charset, WideStringView in, std::string& out) {
    Converters* conv = ConvertersFor(charset);
    if (conv == nullptr) {
        return false;
    }
    // Lone surrogates become U+FFFD first, so iconv sees only well-formed UTF-16.
    std::string utf16;
    utf16.reserve(in.size() * 2);
    ForEachCodePoint(in, [&](char32_t cp, int) {
        WideString tmp;
        AppendUtf16(cp, tmp);
        for (char16_t u : tmp) {
            utf16.push_back(static_cast<char>(u & 0xFF));
            utf16.push_back(static_cast<char>(u >> 8));
        }
    });
    iconv(conv->encode, nullptr, nullptr, nullptr, nullptr);
    std::string result;
    result.reserve(in.size());
    char buffer[1024];
    char* src = utf16.data();
    size_t srcLeft = utf16.size();
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(conv->encode, &src, &srcLeft, &dst, &dstLeft);
        const int err = errno;
        result.append(buffer, sizeof buffer - dstLeft);
        if (rc != static_cast<size_t>(-1)) {
            break;
        }
        if (err == E2BIG) {
            continue;
        }
        // The character at src cannot be written in this page: skip it whole.
        const bool pair = srcLeft >= 4 && (static_cast<unsigned char>(src[1]) & 0xFC) == 0xD8;
        // src[1] is the high byte of a little-endian unit, and D8 to DB there marks a high
        // surrogate. Skipping all four bytes of a pair gives one "?" instead of two.
        const size_t skip = std::min<size_t>(srcLeft, pair ? 4 : 2);
        result.push_back(kUnmappable);
        src += skip;
        srcLeft -= skip;
        iconv(conv->encode, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state back to the initial one.
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(conv->encode, nullptr, nullptr, &dst, &dstLeft);
    result.append(buffer, sizeof buffer - dstLeft);
    out = std::move(result);
    return true;
}

// ---- single-byte tables --------------------------------------------------

struct SingleByteTable {
    std::array<char16_t, 256> toWide{};
    std::vector<std::pair<char16_t, unsigned char>> fromWide;  // sorted by character
    bool ok = false;
};

// Builds a page's table on first use by decoding all 256 bytes one at a time. call_once makes
// other threads wait for the finished table, which is only read afterwards and needs no lock. A
// failed open is not retried. The argument must be an element of kPages, since its address gives
// the index.
const SingleByteTable* TableFor(const PageInfo& page) {
    static std::array<SingleByteTable, kPages.size()> tables;
    static std::array<std::once_flag, kPages.size()> once;
    const size_t index = static_cast<size_t>(&page - kPages.data());
    std::call_once(once[index], [&] {
        SingleByteTable& t = tables[index];
        iconv_t cd = iconv_open("UTF-16LE", page.charset);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return;
        }
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char outBytes[8];
            char* src = &in;
            size_t srcLeft = 1;
            char* dst = outBytes;
            size_t dstLeft = sizeof outBytes;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char16_t w = kReplacement;
            // Only a single UTF-16 unit is accepted; a byte that yields anything else counts as
            // undefined.
            if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                sizeof outBytes - dstLeft == 2) {
                w = static_cast<char16_t>(static_cast<unsigned char>(outBytes[0]) |
                                          (static_cast<unsigned char>(outBytes[1]) << 8));
            }
            t.toWide[static_cast<size_t>(b)] = w;
            // Undefined bytes stay out of the reverse list; otherwise U+FFFD would encode to one
            // of them instead of "?".
            if (w != kReplacement) {
                t.fromWide.emplace_back(w, static_cast<unsigned char>(b));
            }
        }
        iconv_close(cd);
        // Keep the lowest byte for a character that two bytes decode to.
        std::stable_sort(t.fromWide.begin(), t.fromWide.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        t.ok = true;
    });
    return tables[index].ok ? &tables[index] : nullptr;
}

void DecodeSingle(const SingleByteTable& t, std::string_view in, WideString& out) {
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        out[i] = t.toWide[static_cast<unsigned char>(in[i])];
    }
}

void EncodeSingle(const SingleByteTable& t, WideStringView in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    ForEachCodePoint(in, [&](char32_t cp, int) {
        // ASCII skips the search, but only where the table confirms that the page keeps that byte
        // as the same character.
        if (cp < 0x80 && t.toWide[cp] == cp) {
            out.push_back(static_cast<char>(cp));
            return;
        }
        auto it = std::lower_bound(
            t.fromWide.begin(), t.fromWide.end(), cp,
            [](const std::pair<char16_t, unsigned char>& e, char32_t v) { return e.first < v; });
        // lower_bound may stop at a larger character, hence the equality test. A code point above
        // U+FFFF exceeds every char16_t key, so it reaches the end and gives one "?".
        out.push_back(it != t.fromWide.end() && it->first == cp ? static_cast<char>(it->second)
                                                                : kUnmappable);
    });
}

// The locale's character set, as long as the locale stays: asked for every
// line received, so no copy is made.
std::string_view LocaleCharset() {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && *cs != '\0' ? std::string_view(cs) : std::string_view("ANSI_X3.4-1968");
}

bool IsUtf8Name(std::string_view cs) {
    return cs == "UTF-8" || cs == "utf-8" || cs == "UTF8" || cs == "utf8";
}

// Converts in by the code page's own way, one way or the other: as UTF-8,
// through its single-byte table, or by iconv. False for a code page that is
// not known.
template <typename In, typename Out, typename Utf8, typename Single, typename Iconv>
bool ConvertText(uint32_t codePage, In in, Out& out, Utf8 utf8, Single single, Iconv iconv) {
    // The parameter named iconv hides the library function here: the calls below reach DecodeIconv
    // or EncodeIconv.
    if (codePage == CP_UTF8_PAGE) {
        utf8(in, out);
        return true;
    }
    // The locale's name is asked for on each call, so a changed LC_CTYPE takes effect with the
    // next conversion.
    if (codePage == CP_LOCALE) {
        const std::string_view cs = LocaleCharset();
        if (IsUtf8Name(cs)) {
            utf8(in, out);
            return true;
        }
        return iconv(std::string(cs), in, out);
    }
    const PageInfo* page = FindPage(codePage);
    if (page == nullptr) {
        return false;
    }
    if (page->singleByte) {
        if (const SingleByteTable* t = TableFor(*page)) {
            single(*t, in, out);
            return true;
        }
        return false;
    }
    return iconv(page->charset, in, out);
}

}  // namespace

bool IsSupportedCodePage(uint32_t codePage) {
    return codePage == CP_LOCALE || codePage == CP_UTF8_PAGE || FindPage(codePage) != nullptr;
}

bool DecodeText(uint32_t codePage, std::string_view in, WideString& out) {
    return ConvertText(codePage, in, out, DecodeUtf8, DecodeSingle, DecodeIconv);
}

bool DecodeTextBounded(uint32_t codePage, std::string_view in, size_t maxUnits, WideString& out) {
    WideString tmp;
    // The whole text is decoded before its length is checked. Units are counted, not characters: a
    // code point above U+FFFF uses two of maxUnits.
    if (!DecodeText(codePage, in, tmp) || tmp.size() > maxUnits) {
        return false;
    }
    out = std::move(tmp);
    return true;
}

bool EncodeText(uint32_t codePage, WideStringView in, std::string& out) {
    return ConvertText(codePage, in, out, EncodeUtf8, EncodeSingle, EncodeIconv);
}

WideString Widen(uint32_t codePage, std::string_view in) {
    WideString out;
    DecodeText(codePage, in, out);
    return out;
}

std::string Narrow(uint32_t codePage, WideStringView in) {
    std::string out;
    EncodeText(codePage, in, out);
    return out;
}

// The limits are the first values that no longer fit in 7, 11 and 16 payload bits. U+20AC needs
// three bytes: E2 82 AC.
void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(char32_t cp, WideString& out) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Taking off 0x10000 leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, split into
        // 0x3D and 0x200, which gives D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool ReadUtf8(std::string_view in, size_t& pos, char32_t& codePoint) {
    if (pos >= in.size()) {
        return false;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char c = s[pos];
    if (c < 0x80) {
        codePoint = c;
        ++pos;
        return true;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // C0 and C1 are refused because they could only start overlong forms; continuation bytes and
    // F5 to FF cannot start a sequence either. min is the smallest value that needs the chosen
    // length.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // Checked before the loop, so that s[pos + k] stays inside the view.
    if (pos + len > in.size()) {
        return false;
    }
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cc = s[pos + k];
        if ((cc & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte does not rule out every bad value: E0 80 80 decodes to 0, below its min of
    // 0x800, ED A0 80 to the surrogate D800, and F4 90 80 80 to 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    // Both outputs are written only after every test has passed; DecodeUtf8 relies on pos staying
    // put on failure.
    codePoint = cp;
    pos += len;
    return true;
}

WideString Utf8ToWide(std::string_view in) {
    WideString out;
    DecodeUtf8(in, out);
    return out;
}

std::string WideToUtf8(WideStringView in) {
    std::string out;
    EncodeUtf8(in, out);
    return out;
}

}  // namespace quill
