/*
 * Checks the SCRAM client, the password preparation and the strict Base64 decoder it relies on.
 * One exchange is compared with published values, another runs against CScramServer, and the
 * remaining tests feed in challenges, passwords and encodings that have to be refused. Each client
 * goes through Ready, ClientFirst, OnServerFirst and OnServerFinal in that order where a whole
 * login is played.
 */
#include <gtest/gtest.h>

#include <string>

#include "irc/Scram.h"
#include "irc/ScramServer.h"

using namespace quill;

namespace {

// RFC 7677, section 3.
TEST(Scram, Sha256ExchangeOfTheStandardsExample) {
    // The fixed nonce as fourth argument makes the proof reproducible, so it can be compared
    // letter by letter.
    CScramClient client(crypto::Hash::Sha256, "user", "pencil", "rOprNGfwEbeRWgbNEkqO");
    std::string why;
    ASSERT_TRUE(client.Ready(why)) << why;
    EXPECT_EQ(client.ClientFirst(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
    std::string final;
    ASSERT_TRUE(client.OnServerFirst(
        "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
        final, why))
        << why;
    // "biws" is the Base64 form of "n,,", the prefix the client sent in its first message.
    EXPECT_EQ(final,
              "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
              "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
    EXPECT_TRUE(client.OnServerFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", why)) << why;
    // A bit off in the server's signature, or its encoding bent: refused.
    EXPECT_FALSE(client.OnServerFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G8=", why));
    EXPECT_EQ(why, "the server could not prove that it knows the password");
    // The last symbol before the padding carries four data bits and two spare ones. Going from 4
    // to 8 changes a data bit, while 4 to 5 changes only a spare bit, so a lax decoder would see
    // the same signature here.
    EXPECT_FALSE(client.OnServerFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G5=", why));
    EXPECT_EQ(why, "the server could not prove that it knows the password");
    EXPECT_FALSE(client.OnServerFinal("e=invalid-proof", why));
}

TEST(Scram, Sha512AgreesWithAnotherImplementation) {
    // The no-break space in this password has to become the plain space the server was given, or
    // the two sides derive different keys. The user name holds the two characters SCRAM must
    // escape, the comma and the equals sign.
    CScramClient client(crypto::Hash::Sha512, "quill,=user", "p\xc2\xa0w");
    test::CScramServer server(true, "p w", "saltsalt", 4096);
    std::string why;
    ASSERT_TRUE(client.Ready(why)) << why;
    const std::string first = client.ClientFirst();
    EXPECT_EQ(first.substr(0, 20), "n,,n=quill=2C=3Duser");
    std::string final, serverFinal;
    ASSERT_TRUE(client.OnServerFirst(server.First(first), final, why)) << why;
    ASSERT_TRUE(server.Final(final, serverFinal));
    EXPECT_TRUE(client.OnServerFinal(serverFinal, why)) << why;
}

TEST(Scram, ChallengesOutOfBoundsAreRefused) {
    // The server's nonce has to begin with the client's "nonce" and add something to it, so both
    // "Xnonce1" and a bare "nonce" fail. The iteration cases sit one step outside each limit, and
    // a count too large for 32 bits is reported as malformed rather than out of range.
    struct Case {
        const char* serverFirst;
        const char* reason;
    } cases[] = {
        {"r=Xnonce1,s=c2FsdA==,i=4096", "the server's challenge answers another login"},
        {"r=nonce,s=c2FsdA==,i=4096", "the server's challenge answers another login"},
        {"r=nonce1x,s=c2FsdA==,i=4095",
         "the server asks for 4095 iterations (Quill takes 4096 to 600000)"},
        {"r=nonce1x,s=c2FsdA==,i=600001",
         "the server asks for 600001 iterations (Quill takes 4096 to 600000)"},
        {"r=nonce1x,s=c2FsdA==,i=99999999999", "the server's challenge is malformed"},
        {"r=nonce1x,s=***,i=4096", "the server's challenge is malformed"},
        {"r=nonce1x,i=4096", "the server's challenge is malformed"},
        {"m=ext,r=nonce1x,s=c2FsdA==,i=4096", "the server's challenge is malformed"},
    };
    for (const Case& c : cases) {
        CScramClient client(crypto::Hash::Sha256, "u", "p", "nonce");
        std::string final, why;
        EXPECT_FALSE(client.OnServerFirst(c.serverFirst, final, why)) << c.serverFirst;
        EXPECT_EQ(why, c.reason) << c.serverFirst;
        EXPECT_TRUE(final.empty());
        // Without a proof made, no final message is taken for one.
        EXPECT_FALSE(client.OnServerFinal("v=", why));
    }
}

TEST(Scram, NoncesComeFromTheSystemAndDiffer) {
    CScramClient a(crypto::Hash::Sha256, "u", "p");
    CScramClient b(crypto::Hash::Sha256, "u", "p");
    EXPECT_NE(a.ClientFirst(), b.ClientFirst());
    // Without a nonce argument the client makes its own, 24 characters long.
    EXPECT_EQ(a.ClientFirst().size(), std::string("n,,n=u,r=").size() + 24);
}

TEST(SaslPrep, MapsAndRefusesAsTheProfileSays) {
    // The literal before "b" is split because b is a hex digit and would otherwise be read as part
    // of the \x80 escape.
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {
        {"I\xc2\xad"
         "X",
         true, "IX"},  // soft hyphen: nothing
        {"user", true, "user"},
        {"a\xe2\x80\x80"
         "b",
         true, "a b"},  // en quad: a space
        {"\xc3\xa9t\xc3\xa9", true, "\xc3\xa9t\xc3\xa9"},
        {"a\x07", false, ""},         // a control
        {"\xee\x80\x80", false, ""},  // private use
        {"\xe2\x80\x8f", false, ""},  // right-to-left mark
        {"\xc3", false, ""},          // cut UTF-8
        {"\xc0\xaf", false, ""},      // overlong
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(SaslPrep(c.in, out), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
    // The constructor reports nothing about a password that cannot be prepared; Ready is where it
    // shows.
    CScramClient refused(crypto::Hash::Sha256, "u", "bad\x01");
    std::string why;
    EXPECT_FALSE(refused.Ready(why));
    EXPECT_EQ(why, "the password holds characters a SCRAM login cannot carry");
}

TEST(Base64, DecodesWhatIsEncodedAndRefusesTheRest) {
    // Lengths zero to four cover each kind of padding, and the last string needs its explicit
    // length because it holds a zero byte.
    for (const std::string& s :
         {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
          std::string("foob"), std::string("\xff\x00\x80", 3)}) {
        std::string out;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(s), out)) << s;
        EXPECT_EQ(out, s);
    }
    std::string out;
    // "Zh==" and "Zm9=" are well formed except for spare bits that are not zero; the others have
    // padding that is short, misplaced or followed by more data, or a foreign character.
    for (const char* bad : {"Zg=", "Zh==", "Zm9=", "Z===", "Zm=v", "Zg==Zg==", "Zm9*", "===="}) {
        EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
    }
}

}  // namespace
