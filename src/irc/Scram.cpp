/*
 * Turns an account name and password into the messages of a SCRAM login and checks the server's
 * two answers. The constructor prepares both texts with SaslPrep and builds clientFirstBare_,
 * which ClientFirst sends and OnServerFirst signs over again. OnServerFirst checks the challenge,
 * derives the keys and leaves the expected signature in serverSignature_, which OnServerFinal
 * compares. The order is therefore Ready, ClientFirst, OnServerFirst, OnServerFinal, on one
 * object. The helpers above the class split attributes, decode UTF-8 and base64, and compare
 * bytes.
 */
#include "irc/Scram.h"

#include <charconv>

#include "irc/CapNegotiation.h"

namespace quill {

namespace {

// Decodes one UTF-8 sequence at text[i]; false on a malformed one.
bool NextCodePoint(std::string_view text, size_t& i, char32_t& cp) {
    // Bytes are read as unsigned, since a plain char may be signed and the masks and shifts below
    // would then see negative values.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    if (c < 0x80) {
        cp = c;
        n = 1;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        n = 2;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        n = 3;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        n = 4;
    } else {
        return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is refused rather than read past.
    if (i + n > text.size()) {
        return false;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            return false;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 =
        // 0xE9.
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // Smallest code point that needs n bytes, indexed by n. It refuses overlong forms: C0 AF
    // decodes to 0x2F, which is below kMin[2] = 0x80.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    // The index moves only on success; after a failure it still points at the malformed sequence.
    i += n;
    return true;
}

// The reverse of NextCodePoint, without checks of its own: cp must be a valid code point. For
// example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// RFC 3454 C.1.2: non-ASCII spaces.
bool IsNonAsciiSpace(char32_t c) {
    // U+200B counts as a space here, so MapsToNothing starts its range at U+200C and the two sets
    // do not overlap.
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// RFC 3454 B.1: commonly mapped to nothing.
bool MapsToNothing(char32_t c) {
    return c == 0xAD || c == 0x34F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) ||
           (c >= 0x200C && c <= 0x200D) || c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF;
}

// RFC 4013 section 2.3: controls, private use, non-characters, surrogates,
// change-of-direction and tagging characters.
bool IsProhibited(char32_t c) {
    // The mask test catches the last two code points of every plane, such as U+FFFE and U+1FFFF.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x6DD || c == 0x70F ||
           c == 0x180E || (c >= 0x200E && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2061 && c <= 0x2063) || (c >= 0x206A && c <= 0x206F) ||
           (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xE000 && c <= 0xF8FF) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c >= 0xFFF9 && c <= 0xFFFD) || (c & 0xFFFE) == 0xFFFE ||
           (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F) ||
           c >= 0xF0000;
}

// "=" and "," in a SCRAM name travel as "=3D" and "=2C".
std::string EscapeName(std::string_view name) {
    std::string out;
    // One pass over the input, so the "=" of an inserted "=2C" is not escaped again: "a=b,c"
    // becomes "a=3Db=2Cc".
    for (char c : name) {
        if (c == '=') {
            out += "=3D";
        } else if (c == ',') {
            out += "=2C";
        } else {
            out += c;
        }
    }
    return out;
}

// The value of "k=" among the message's comma-separated attributes.
bool Attribute(std::string_view message, char key, std::string_view& value) {
    size_t start = 0;
    while (start <= message.size()) {
        const size_t comma = std::min(message.find(',', start), message.size());
        const std::string_view part = message.substr(start, comma - start);
        // Only the first "=" is cut off, so base64 padding survives: in "r=ab,s=QQ==,i=4096" the
        // key 's' gives "QQ==". The first match wins, and value is a view into message.
        if (part.size() >= 2 && part[0] == key && part[1] == '=') {
            value = part.substr(2);
            return true;
        }
        start = comma + 1;
    }
    return false;
}

// The result has the length of a; the two inputs here are digests of the same hash and so equally
// long.
std::string Xor(std::string a, std::string_view b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        a[i] = static_cast<char>(a[i] ^ b[i]);
    }
    return a;
}

// Compares without an early exit: how much of a signature matched stays unknown.
bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Differing bits pile up in d, which stays 0 only when all bytes are equal.
        d |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return d == 0;
}

}  // namespace

bool SaslPrep(std::string_view utf8, std::string& out) {
    // Cleared before the input is read, so utf8 must not be a view of out. After a failure out
    // holds the part converted so far.
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        if (!NextCodePoint(utf8, i, cp)) {
            return false;
        }
        if (IsNonAsciiSpace(cp)) {
            out += ' ';
        } else if (MapsToNothing(cp)) {
            // A text made up only of dropped characters, such as a lone U+00AD, succeeds with an
            // empty result; the constructor tests for that separately.
            continue;
        } else if (IsProhibited(cp)) {
            return false;
        } else {
            AppendUtf8(out, cp);
        }
    }
    return true;
}

bool DecodeBase64(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // Padding counts only in the last group; an "=" anywhere else reaches value() and is
        // refused as -1.
        if (last && text[i + 3] == '=') {
            pad = text[i + 2] == '=' ? 2 : 1;
        }
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int v = k >= 4 - static_cast<size_t>(pad) ? 0 : value(text[i + k]);
            if (v < 0) {
                return false;
            }
            n = n << 6 | static_cast<uint32_t>(v);
        }
        // Bits under the padding are zero in the one true encoding.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) {
            return false;
        }
        out += static_cast<char>(n >> 16 & 0xFF);
        if (pad < 2) {
            out += static_cast<char>(n >> 8 & 0xFF);
        }
        if (pad < 1) {
            out += static_cast<char>(n & 0xFF);
        }
    }
    return true;
}

// Failures are kept in error_ for Ready to report, and the remaining fields are still filled in.
CScramClient::CScramClient(crypto::Hash hash, std::string_view user, std::string_view password,
                           std::string nonce)
    : hash_(hash), nonce_(std::move(nonce)) {
    std::string preparedUser;
    if (!SaslPrep(user, preparedUser) || preparedUser.empty()) {
        error_ = "the account name holds characters a SCRAM login cannot carry";
    } else if (!SaslPrep(password, password_) || password_.empty()) {
        error_ = "the password holds characters a SCRAM login cannot carry";
    }
    // Escaped after preparation, so that the prohibited and dropped characters are judged on the
    // name itself.
    user_ = EscapeName(preparedUser);
    if (nonce_.empty()) {
        // 18 bytes divide by three, so their base64 is 24 characters without padding.
        unsigned char bytes[NONCE_BYTES];
        if (!crypto::RandomBytes(bytes, sizeof bytes)) {
            error_ = "the system gave no random numbers";
        } else {
            nonce_ = EncodeBase64(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
        }
    }
    clientFirstBare_ = "n=" + user_ + ",r=" + nonce_;
}

bool CScramClient::Ready(std::string& reason) const {
    reason = error_;
    return error_.empty();
}

std::string CScramClient::ClientFirst() const {
    return "n,," + clientFirstBare_;
}

bool CScramClient::OnServerFirst(std::string_view message, std::string& clientFinal,
                                 std::string& reason) {
    std::string_view nonce, salt64, count;
    // A leading "m=" announces an extension the client must understand, so such a challenge is
    // refused.
    if (message.substr(0, 2) == "m=" || !Attribute(message, 'r', nonce) ||
        !Attribute(message, 's', salt64) || !Attribute(message, 'i', count)) {
        reason = "the server's challenge is malformed";
        return false;
    }
    // The server has to append its own part to the client's nonce: for "abc", "abcXYZ" passes
    // while "abc" and "abXYZ" do not.
    if (nonce.size() <= nonce_.size() || nonce.substr(0, nonce_.size()) != nonce_) {
        reason = "the server's challenge answers another login";
        return false;
    }
    uint32_t iterations = 0;
    const auto parsed = std::from_chars(count.data(), count.data() + count.size(), iterations);
    std::string salt;
    // The end pointer must reach the end of the text, which refuses "4096x"; a number too big for
    // 32 bits shows in ec.
    if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() ||
        !DecodeBase64(salt64, salt) || salt.empty()) {
        reason = "the server's challenge is malformed";
        return false;
    }
    // Tested before Pbkdf2, whose running time grows with the count the server chose.
    if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS) {
        reason = "the server asks for " + std::string(count) + " iterations (Quill takes " +
                 std::to_string(MIN_ITERATIONS) + " to " + std::to_string(MAX_ITERATIONS) + ")";
        return false;
    }
    std::string salted, clientKey, storedKey, clientSignature, serverKey;
    // These bytes are both signed in authMessage and sent at the front of clientFinal, so the two
    // uses must stay identical.
    const std::string withoutProof = "c=biws,r=" + std::string(nonce);
    const std::string authMessage =
        clientFirstBare_ + "," + std::string(message) + "," + withoutProof;
    // Each step feeds the next: salted password, client key, its digest, then the signature over
    // authMessage. The server's signature comes from the same salted password under another label.
    if (!crypto::Pbkdf2(hash_, password_, salt, iterations, salted) ||
        !crypto::Hmac(hash_, salted, "Client Key", clientKey) ||
        !crypto::Digest(hash_, clientKey, storedKey) ||
        !crypto::Hmac(hash_, storedKey, authMessage, clientSignature) ||
        !crypto::Hmac(hash_, salted, "Server Key", serverKey) ||
        !crypto::Hmac(hash_, serverKey, authMessage, serverSignature_)) {
        std::string why;
        crypto::Available(why);
        reason = why.empty() ? "the crypto library failed" : why;
        // Left empty so that OnServerFinal refuses whatever the server sends next.
        serverSignature_.clear();
        return false;
    }
    // The server computes the same clientSignature, undoes the XOR and hashes the result to
    // compare it with its stored key.
    clientFinal = withoutProof + ",p=" + EncodeBase64(Xor(clientKey, clientSignature));
    return true;
}

bool CScramClient::OnServerFinal(std::string_view message, std::string& reason) const {
    std::string_view value;
    if (Attribute(message, 'e', value)) {
        reason = "the server refused the login (" + std::string(value) + ")";
        return false;
    }
    std::string signature;
    // The empty test matters: "v=" decodes to an empty signature, which SameBytes would find equal
    // to an empty expected one.
    if (serverSignature_.empty() || !Attribute(message, 'v', value) ||
        !DecodeBase64(value, signature) || !SameBytes(signature, serverSignature_)) {
        reason = "the server could not prove that it knows the password";
        return false;
    }
    return true;
}

}  // namespace quill
