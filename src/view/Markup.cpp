/*
 * Splits chat markup into words and tags, and reads its colour values and entities. A caller loops
 * over NextMarkupToken with one cursor, count and pendingSpace flag; each call leaves cursor on
 * the token, and the caller then moves past it. Entities are to be decoded only after this split,
 * or a decoded "<" would start a tag. ParseColorValue reads "#" numbers itself and hands names on
 * to LookupColorName.
 */
#include "view/Markup.h"

#include "base/Strings.h"

namespace quill {

const std::array<NamedColor, 16> VIEW_COLOR_NAMES{{
    {u"white", MakeViewColor(255, 255, 255)},
    {u"black", MakeViewColor(0, 0, 0)},
    {u"blue", MakeViewColor(0, 0, 255)},
    {u"green", MakeViewColor(0, 128, 0)},
    {u"red", MakeViewColor(255, 0, 0)},
    {u"maroon", MakeViewColor(128, 0, 0)},
    {u"purple", MakeViewColor(128, 0, 128)},
    {u"orange", MakeViewColor(255, 165, 0)},
    {u"yellow", MakeViewColor(255, 255, 0)},
    {u"lime", MakeViewColor(0, 255, 0)},
    {u"teal", MakeViewColor(0, 128, 128)},
    {u"aqua", MakeViewColor(0, 255, 255)},
    {u"navy", MakeViewColor(0, 0, 128)},
    {u"fuchsia", MakeViewColor(255, 0, 255)},
    {u"gray", MakeViewColor(128, 128, 128)},
    {u"silver", MakeViewColor(192, 192, 192)},
}};

bool IsMarkupSpace(char16_t c) {
    if (c == u' ' || (c >= 0x09 && c <= 0x0D))
        return true;
    if (c < 0x85)
        return false;
    // U+2007 is left out between the two ranges because it is a non-breaking space; U+00A0 and
    // U+202F fail here for the same reason.
    return c == 0x85 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

namespace {

char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
}

// True when name (nameLength characters) begins with the tag's name.
bool BeginsWithTag(const char16_t* name, int nameLength, WideStringView tag) {
    // Tested first so that name[i] stays inside the name. Only name is lowered, so tag has to be
    // lower case already.
    if (nameLength < static_cast<int>(tag.size()))
        return false;
    for (size_t i = 0; i < tag.size(); ++i) {
        if (LowerAscii(name[i]) != tag[i])
            return false;
    }
    return true;
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

uint32_t HexValue(char16_t c) {
    if (c <= u'9')
        return static_cast<uint32_t>(c - u'0');
    return static_cast<uint32_t>(LowerAscii(c) - u'a' + 10);
}

// from must not be empty, or the search would stop advancing.
void ReplaceAll(WideString& text, WideStringView from, char16_t to) {
    size_t at = text.find(from);
    if (at == WideString::npos)
        return;
    WideString out;
    out.reserve(text.size());
    size_t start = 0;
    while (at != WideString::npos) {
        out.append(text, start, at - start);
        out.push_back(to);
        start = at + from.size();
        at = text.find(from, start);
    }
    out.append(text, start, WideString::npos);
    text.swap(out);
}

}  // namespace

int NextMarkupToken(const char16_t*& cursor, int& remaining, int& tokenLength, bool& pendingSpace) {
    tokenLength = 0;
    // Taken before the skipping below, so it tells only of a space still owed from an earlier
    // token.
    const bool before = pendingSpace;
    if (remaining <= 0)
        return MARKUP_END;
    if (!pendingSpace && IsMarkupSpace(*cursor))
        pendingSpace = true;
    while (IsMarkupSpace(*cursor)) {
        ++cursor;
        if (--remaining == 0)
            return MARKUP_END;
    }

    const char16_t* c = cursor;
    int length = 0;
    int value = MARKUP_WORD;
    if (c[0] == u'<') {
        length = 1;
        bool closing = false;
        if (remaining > 1 && c[1] == u'/') {
            closing = true;
            length = 2;
        }
        const int nameStart = length;
        // The name is taken up to its end, but matching looks only at its start: "<body>" matches
        // no row until "b" and reads as bold.
        while (length < remaining && !IsMarkupSpace(c[length]) && c[length] != u'<' &&
               c[length] != u'>') {
            ++length;
        }
        const MarkupTag* tag = nullptr;
        for (size_t row = MARKUP_TAGS.size(); row-- > 0;) {
            if (BeginsWithTag(c + nameStart, length - nameStart, MARKUP_TAGS[row].name)) {
                tag = &MARKUP_TAGS[row];
                break;
            }
        }
        bool recognised = tag != nullptr;
        if (recognised) {
            // An opening tag with an attribute runs to the next "<" or ">" or the end of the text,
            // so it counts even without ">". The others need ">" right after the name: "<b x>" is
            // not recognised and comes back as a word.
            if (!closing && tag->takesAttribute) {
                while (length < remaining && c[length] != u'<' && c[length] != u'>')
                    ++length;
            } else if (length >= remaining || c[length] != u'>') {
                recognised = false;
            }
        }
        const bool block = recognised && tag->block;
        if (block)
            pendingSpace = false;
        if (length < remaining && c[length] == u'>')
            ++length;
        // Taking the white space into the tag loses nothing: a block tag drops it, and otherwise
        // pendingSpace is still set from before. After other tags it stays for the next call to
        // notice.
        if (block || before) {
            while (length < remaining && IsMarkupSpace(c[length]))
                ++length;
        }
        // An unknown opening tag gives 0, the same as MARKUP_WORD; an unknown closing tag gives
        // 0x100, which is no word.
        value = recognised ? tag->value : 0;
        if (closing)
            value += MARKUP_CLOSING;
    } else {
        while (length < remaining && !IsMarkupSpace(c[length]) && c[length] != u'<')
            ++length;
    }
    tokenLength = length;
    remaining -= length;
    return value;
}

ViewColor ParseColorValue(WideStringView text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == u'\'' || text[i] == u'"'))
        ++i;
    if (i < text.size() && text[i] == u'#') {
        // Only the lowest three bytes can be a colour; longer numbers keep
        // their last six digits.
        uint32_t n = 0;
        // Masking at each digit keeps the shifted value within 28 bits: "1FF0000" ends as FF0000.
        // No digits give 0.
        for (++i; i < text.size() && IsHexDigit(text[i]); ++i)
            n = ((n << 4) | HexValue(text[i])) & 0x00FFFFFF;
        return n;
    }
    return LookupColorName(text.substr(i));
}

ViewColor LookupColorName(WideStringView text) {
    size_t end = text.find(u'"');
    if (end == WideStringView::npos)
        end = text.find(u'\'');
    if (end == WideStringView::npos || end == 0)
        return COLOR_BLACK;
    const WideStringView name = text.substr(0, end);
    for (const NamedColor& named : VIEW_COLOR_NAMES) {
        if (EqualsIgnoreCase(name, named.name))
            return named.color;
    }
    return COLOR_BLACK;
}

WideString DecodeEntities(WideStringView word) {
    WideString text(word);
    // Neither replacement can produce the other's entity, so one pass each is enough: "&lt;b&gt;"
    // becomes "<b>".
    ReplaceAll(text, u"&gt;", u'>');
    ReplaceAll(text, u"&lt;", u'<');
    return text;
}

}  // namespace quill
