/*
 * Checks the SHA256 functions against known digests. hex is tested on the FIPS 180-2 messages plus
 * a message with a NUL inside it, digest's raw bytes are compared with the hex of "abc", and
 * base64url is tested on the RFC 7636 PKCE example.
 */
#include <VarnoletCore/SHA256.h>

#include <gtest/gtest.h>

namespace SHA256 = VarnoletCore::SHA256;

namespace {

struct DigestCase {
    const char* name;
    std::string message;
    const char* hex;
};

// Prints only the case name, so a failing case does not dump its million-byte message.
void PrintTo(const DigestCase& c, std::ostream* os)
{
    *os << c.name;
}

class SHA256Vectors : public testing::TestWithParam<DigestCase> {};

// The FIPS 180-2 example messages.
TEST_P(SHA256Vectors, MatchTheStandardsDigests)
{
    EXPECT_EQ(SHA256::hex(GetParam().message), GetParam().hex);
}

// The EmbeddedNul message is built with an explicit length of 3, so hashing must use the string's
// size rather than stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Fips180, SHA256Vectors,
    testing::Values(
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"MillionA", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        DigestCase{"EmbeddedNul", std::string("a\0b", 3),
                   "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"}),
    [](const auto& info) { return info.param.name; });

TEST(SHA256, RawDigestIsTheHexDigest)
{
    const SHA256::Digest d = SHA256::digest("abc");
    // 0xba and 0xad are the first and last bytes of the "abc" hex digest above, so the raw bytes
    // come in the same order as the hex.
    EXPECT_EQ(d[0], 0xba);
    EXPECT_EQ(d[31], 0xad);
}

// RFC 7636, Appendix B: the S256 code challenge of the example verifier.
TEST(SHA256, Base64urlIsThePkceChallenge)
{
    const std::string challenge = SHA256::base64url("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // A 32-byte digest is 256 bits. At 6 bits per character that is 42.67, rounded up to 43
    // characters with no "=" fill.
    EXPECT_EQ(challenge.size(), 43u);
}

} // namespace
