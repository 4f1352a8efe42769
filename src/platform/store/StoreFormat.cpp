/*
 * Turns the keys of the store into the text of its file and back. The writer puts out a header,
 * then the keys with their values, then the closing line, and escapes what the reader would refuse
 * or change. The reader cuts the text into lines, sets a fresh cursor on each line and gathers
 * keys in a local list that reaches the caller only when the whole text is sound. Both directions
 * lean on the same path and name checks and the same size bounds. No state survives a call.
 */
#include "platform/store/StoreFormat.h"

#include "base/CodePage.h"
#include "base/Strings.h"

#include <algorithm>

namespace quill {

namespace {

// Each line starts with "#", so the reader skips it. The "\\0" in the sample is a backslash and a
// digit, not a NUL byte, which ParseStore would refuse.
constexpr std::string_view FILE_HEADER =
    "# Quill settings. Quill rewrites this file whole when it saves (comments are not kept);\n"
    "# edit it while Quill is not running. One value a line: name = string \"text\",\n"
    "# name = number 123 or name = multi \"one\\0two\\0\\0\"; the last line is \"end\".\n";

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Admits ASCII only, which lets AppendName narrow each unit to a char. Blanks, "=", "#", ";", "["
// and the quote are left out because the reader gives them a meaning, so names with them go in
// quotes.
bool IsBareNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'%' || c == u'.' || c == u'$' || c == u'@' || c == u'-';
}

// Does not escape a lone surrogate, so the text must be well-formed UTF-16. SerializeStore passes
// key paths, for which IsValidKeyPath checks this.
void AppendUtf16AsUtf8(std::string& out, WideStringView text) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(cp, out);
    }
}

void AppendUnitEscape(std::string& out, char16_t unit) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(unit >> shift) & 0xF];
    }
}

void AppendQuoted(std::string& out, WideStringView text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A whole pair must be caught before the switch; there each half would look like a lone
        // surrogate and be written as an escape.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            const uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            AppendUtf8(cp, out);
            ++i;
            continue;
        }
        switch (c) {
            case u'\\':
                out += "\\\\";
                break;
            case u'"':
                out += "\\\"";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\t':
                out += "\\t";
                break;
            case u'\0':
                out += "\\0";
                break;
            default:
                // ReadQuoted refuses raw control characters other than tab, and a lone surrogate
                // has no valid UTF-8 form, so these units can only travel as escapes.
                if (c < 0x20 || c == 0x7F || IsHighSurrogate(c) || IsLowSurrogate(c)) {
                    AppendUnitEscape(out, c);
                } else {
                    AppendUtf8(c, out);
                }
        }
    }
    out += '"';
}

// An empty name counts as bare and would write nothing before the "=", which ParseStore rejects.
// Names must therefore have passed IsValidValueName.
void AppendName(std::string& out, WideStringView name) {
    if (std::all_of(name.begin(), name.end(), IsBareNameChar)) {
        for (char16_t c : name) {
            out += static_cast<char>(c);
        }
    } else {
        AppendQuoted(out, name);
    }
}

// Reads the file a line at a time; every error names the line, never its text.
class CParser {
public:
    // Keeps a view, not a copy, so the text behind the line must outlive the parser.
    explicit CParser(std::string_view line) : line_(line) {}

    void SkipSpace() {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) {
            ++pos_;
        }
    }
    bool AtEnd() const { return pos_ >= line_.size(); }
    // Makes no bounds check: test AtEnd first, or call it after RestIsEmpty has returned false.
    char Peek() const { return line_[pos_]; }
    void Advance() { ++pos_; }
    size_t Position() const { return pos_; }

    // Only blanks or a comment may follow.
    bool RestIsEmpty() {
        // The cursor stays past the blanks even when the answer is false. ParseStore relies on
        // this to find the first character of a line under Peek.
        SkipSpace();
        return AtEnd() || Peek() == '#' || Peek() == ';';
    }

    // One code point of strict UTF-8 as UTF-16 units.
    bool DecodeCodePoint(WideString& out) {
        char32_t cp = 0;
        // ReadUtf8 has to move pos_ itself, since the loops that decode text do not call Advance
        // after it.
        if (!ReadUtf8(line_, pos_, cp)) {
            return false;
        }
        AppendUtf16(cp, out);
        return true;
    }

    // A quoted text, the opening quote under the cursor.
    bool ReadQuoted(WideString& out, std::string& why) {
        // Skips the opening quote untested; callers have already seen it with Peek.
        Advance();
        while (true) {
            if (AtEnd()) {
                why = "unterminated text";
                return false;
            }
            const char c = Peek();
            if (c == '"') {
                Advance();
                return true;
            }
            // A coarse bound that stops runaway text. It is tested before a character is added and
            // after the closing quote, so a text can still end slightly over the limit; ParseStore
            // makes the exact check.
            if (out.size() > STORE_MAX_VALUE_UNITS) {
                why = "text too long";
                return false;
            }
            if (c == '\\') {
                Advance();
                if (!ReadEscape(out, why)) {
                    return false;
                }
                continue;
            }
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and pass for control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                why = "control character in text";
                return false;
            }
            if (!DecodeCodePoint(out)) {
                why = "text is not valid UTF-8";
                return false;
            }
        }
    }

    // Text up to stop (or the end), as UTF-16, blanks at its end removed.
    bool ReadBare(char stop, WideString& out, std::string& why) {
        // Success does not mean that stop was found. The cursor rests on it or at the end of the
        // line, and the caller must tell which.
        while (!AtEnd() && Peek() != stop) {
            if (static_cast<unsigned char>(Peek()) < 0x20 && Peek() != '\t') {
                why = "control character in a name";
                return false;
            }
            if (!DecodeCodePoint(out)) {
                why = "name is not valid UTF-8";
                return false;
            }
        }
        // Drops the blank before the "=", so that "Nick = ..." yields "Nick".
        while (!out.empty() && (out.back() == u' ' || out.back() == u'\t')) {
            out.pop_back();
        }
        return true;
    }

    // Setting bit 0x20 lowers an ASCII letter ("S" 0x53 becomes "s" 0x73), so type words and "end"
    // are accepted in either case. The result is empty when no letter is under the cursor.
    std::string ReadWord() {
        std::string word;
        while (!AtEnd() && ((Peek() >= 'a' && Peek() <= 'z') || (Peek() >= 'A' && Peek() <= 'Z'))) {
            word += static_cast<char>(Peek() | 0x20);
            Advance();
        }
        return word;
    }

    // Stops at the first character that is not a digit and leaves it to the caller: "12abc" reads
    // as 12, then ParseStore refuses the rest. A sign is no digit, so "-1" fails.
    bool ReadNumber(uint32_t& out, std::string& why) {
        uint64_t value = 0;
        unsigned base = 10;
        if (pos_ + 1 < line_.size() && Peek() == '0' && (line_[pos_ + 1] | 0x20) == 'x') {
            base = 16;
            pos_ += 2;
        }
        // Counted after the prefix, so a bare "0x" is an error instead of 0.
        size_t digits = 0;
        while (!AtEnd()) {
            const char c = Peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = unsigned(c - '0');
            } else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
                digit = unsigned((c | 0x20) - 'a' + 10);
            } else {
                break;
            }
            // Checking after every digit keeps the 64-bit value from overflowing however long the
            // input is. 4294967296 is refused at its tenth digit: 429496729 * 10 + 6.
            value = value * base + digit;
            if (value > 0xFFFFFFFFu) {
                why = "number out of range (0 to 4294967295)";
                return false;
            }
            ++digits;
            Advance();
        }
        if (digits == 0) {
            why = "number expected";
            return false;
        }
        out = static_cast<uint32_t>(value);
        return true;
    }

private:
    // Starts just after the backslash and leaves the cursor after the whole escape. A backslash at
    // the end of the line counts as unterminated text.
    bool ReadEscape(WideString& out, std::string& why) {
        if (AtEnd()) {
            why = "unterminated text";
            return false;
        }
        const char c = Peek();
        Advance();
        switch (c) {
            case '\\':
                out += u'\\';
                return true;
            case '"':
                out += u'"';
                return true;
            case 'n':
                out += u'\n';
                return true;
            case 'r':
                out += u'\r';
                return true;
            case 't':
                out += u'\t';
                return true;
            case '0':
                out += u'\0';
                return true;
            case 'u': {
                unsigned unit = 0;
                for (int i = 0; i < 4; ++i) {
                    if (AtEnd()) {
                        why = "\\u needs four hex digits";
                        return false;
                    }
                    const char h = Peek();
                    unsigned digit = 0;
                    if (h >= '0' && h <= '9') {
                        digit = unsigned(h - '0');
                    } else if ((h | 0x20) >= 'a' && (h | 0x20) <= 'f') {
                        digit = unsigned((h | 0x20) - 'a' + 10);
                    } else {
                        why = "\\u needs four hex digits";
                        return false;
                    }
                    unit = unit * 16 + digit;
                    Advance();
                }
                // Surrogates are not checked here, so a lone one written by AppendQuoted comes
                // back unchanged.
                out += static_cast<char16_t>(unit);
                return true;
            }
            default:
                why = "unknown escape in text";
                return false;
        }
    }

    std::string_view line_;
    size_t pos_ = 0;
};

// Returns keys.size() when there is no match, which is also the index a key gets when it is
// appended next.
size_t FindKey(const std::vector<StoreKey>& keys, WideStringView path) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (StoreNamesEqual(keys[i].path, path)) {
            return i;
        }
    }
    return keys.size();
}

}  // namespace

bool StoreNamesEqual(WideStringView a, WideStringView b) {
    return EqualsIgnoreAsciiCase(a, b);
}

bool IsValidKeyPath(WideStringView path) {
    // The empty test must come first, as front and back need at least one unit.
    if (path.empty() || path.size() > STORE_MAX_KEY_UNITS || path.front() == u'\\' ||
        path.back() == u'\\') {
        return false;
    }
    for (size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        // A "]" would end the path early in ReadBare, and a line feed would split the line.
        if (c < 0x20 || c == 0x7F || c == u'[' || c == u']' || c == u'"') {
            return false;
        }
        // Reading path[i + 1] stays in range because a path ending in a backslash was refused
        // above.
        if (c == u'\\' && path[i + 1] == u'\\') {
            return false;
        }
        // Key paths are written raw, so they must be well-formed UTF-16.
        if (IsHighSurrogate(c)) {
            if (i + 1 >= path.size() || !IsLowSurrogate(path[i + 1])) {
                return false;
            }
            // Steps over the low half, which would otherwise be refused as a lone one on the next
            // turn.
            ++i;
        } else if (IsLowSurrogate(c)) {
            return false;
        }
    }
    // A key path with blanks at either end would not survive the trimming of the reader.
    return path.front() != u' ' && path.back() != u' ' && path.front() != u'\t' &&
           path.back() != u'\t';
}

bool IsValidValueName(WideStringView name) {
    // Any unit is allowed, NUL and lone surrogates included, because AppendName quotes and escapes
    // them.
    return !name.empty() && name.size() <= STORE_MAX_NAME_UNITS;
}

// Does not check paths, names or lengths again; keys that break the rules would give a file that
// ParseStore refuses or reads differently.
std::string SerializeStore(const std::vector<StoreKey>& keys) {
    std::string out(FILE_HEADER);
    for (const StoreKey& key : keys) {
        // Valid key paths are well-formed and free of anything the reader would take apart.
        out += "\n[";
        AppendUtf16AsUtf8(out, key.path);
        out += "]\n";
        for (const StoreEntry& entry : key.entries) {
            AppendName(out, entry.name);
            switch (entry.value.type) {
                case StoreType::String:
                    out += " = string ";
                    AppendQuoted(out, entry.value.text);
                    break;
                case StoreType::Number:
                    out += " = number ";
                    out += std::to_string(entry.value.number);
                    break;
                case StoreType::MultiString:
                    out += " = multi ";
                    // Written just like a string, with its NULs as \0; only the type word tells
                    // the two apart.
                    AppendQuoted(out, entry.value.text);
                    break;
            }
            out += '\n';
        }
    }
    out += "\nend\n";
    return out;
}

bool ParseStore(std::string_view text, std::vector<StoreKey>& keys, std::string& reason) {
    // Cleared at the start and filled only at the very end, so every failure leaves it empty.
    keys.clear();
    // Drops a UTF-8 byte order mark, which would otherwise keep the first line from being seen as
    // a comment or key.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<StoreKey> parsed;
    std::vector<std::vector<size_t>> entryLines;  // the line of each entry, for duplicates
    size_t current = 0;                           // index into parsed; none before a key line
    bool inKey = false;
    bool sawEnd = false;
    size_t lineNumber = 0;
    // Always returns false, so an error can be reported and returned in one statement. It sees
    // lineNumber by reference and thus names the current line.
    const auto fail = [&](const std::string& why) {
        reason = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };

    while (!text.empty()) {
        ++lineNumber;
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // The last line may lack its newline. Without the npos case, newline + 1 would wrap to 0
        // and the loop would never end.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The writer spells NUL as an escape, so a raw one means damage. The test comes before
        // comments are skipped and covers them too.
        if (line.find('\0') != std::string_view::npos) {
            return fail("NUL byte in the file");
        }

        CParser parser(line);
        // Comes before the sawEnd test, so blank lines and comments may follow "end". Past this
        // point Peek has a character to read.
        if (parser.RestIsEmpty()) {
            continue;
        }
        if (sawEnd) {
            return fail("text after the \"end\" line");
        }
        std::string why;
        if (parser.Peek() == '[') {
            parser.Advance();
            WideString path;
            if (!parser.ReadBare(']', path, why)) {
                return fail(why);
            }
            if (parser.AtEnd()) {
                return fail("key path without its closing \"]\"");
            }
            parser.Advance();
            // ReadBare trims only the end; this trims the front, so "[ Software\Quill ]" names the
            // same key as the form without blanks.
            while (!path.empty() && (path.front() == u' ' || path.front() == u'\t')) {
                path.erase(0, 1);
            }
            if (!IsValidKeyPath(path)) {
                return fail("invalid key path");
            }
            if (!parser.RestIsEmpty()) {
                return fail("unexpected text after the key path");
            }
            // A key listed twice, in whatever letter case, continues the first one and keeps its
            // spelling.
            current = FindKey(parsed, path);
            if (current == parsed.size()) {
                parsed.push_back(StoreKey{path, {}});
                entryLines.emplace_back();
            }
            inKey = true;
            continue;
        }
        {
            // A second cursor leaves the main one at the start of the line, because "end = number
            // 1" is a value named "end". Standing before the inKey test, it also lets a store
            // without keys be read.
            CParser word(line);
            word.SkipSpace();
            if (word.ReadWord() == "end" && word.RestIsEmpty()) {
                sawEnd = true;
                continue;
            }
        }
        if (!inKey) {
            return fail("value before the first [key] line");
        }

        StoreEntry entry;
        if (parser.Peek() == '"') {
            if (!parser.ReadQuoted(entry.name, why)) {
                return fail(why);
            }
            parser.SkipSpace();
        } else if (!parser.ReadBare('=', entry.name, why)) {
            return fail(why);
        }
        if (!IsValidValueName(entry.name)) {
            return fail(entry.name.empty() ? "value without a name" : "value name too long");
        }
        if (parser.AtEnd() || parser.Peek() != '=') {
            return fail("\"=\" expected after the value name");
        }
        parser.Advance();
        parser.SkipSpace();
        const std::string type = parser.ReadWord();
        parser.SkipSpace();
        if (type == "string" || type == "multi") {
            entry.value.type = type == "string" ? StoreType::String : StoreType::MultiString;
            if (parser.AtEnd() || parser.Peek() != '"') {
                return fail("quoted text expected after \"" + type + "\"");
            }
            if (!parser.ReadQuoted(entry.value.text, why)) {
                return fail(why);
            }
            // The exact limit, for texts that slipped slightly past the check in ReadQuoted.
            if (entry.value.text.size() > STORE_MAX_VALUE_UNITS) {
                return fail("text too long");
            }
        } else if (type == "number") {
            entry.value.type = StoreType::Number;
            if (!parser.ReadNumber(entry.value.number, why)) {
                return fail(why);
            }
        } else {
            return fail("type \"string\", \"number\" or \"multi\" expected");
        }
        if (!parser.RestIsEmpty()) {
            return fail("unexpected text after the value");
        }
        std::vector<StoreEntry>& entries = parsed[current].entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (StoreNamesEqual(entries[i].name, entry.name)) {
                return fail("a second value of the same name (the first is on line " +
                            std::to_string(entryLines[current][i]) + ")");
            }
        }
        entries.push_back(std::move(entry));
        // Must grow in step with entries, since the duplicate check uses one index for both lists.
        entryLines[current].push_back(lineNumber);
    }
    if (!sawEnd) {
        reason = "the file ends before its \"end\" line, so it was cut off";
        return false;
    }
    keys = std::move(parsed);
    return true;
}

}  // namespace quill
