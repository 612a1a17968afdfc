// libcrypto is opened by the first digest or code, not when the process starts: a run that never
// makes one (no vault, no Google sign-in) does not carry the library's memory. One test in a
// process of its own, since any earlier digest would have opened it.

#include <VarnoletCore/SHA256.h>
#include <VarnoletCore/TOTP.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

bool libcryptoMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/libcrypto.so") != std::string::npos;
}

TEST(CryptoLoadTest, TheLibraryIsOpenedByTheFirstDigestAndServesCodesAfterIt)
{
    ASSERT_FALSE(libcryptoMapped()) << "libcrypto was loaded with the program";

    EXPECT_EQ(VarnoletCore::SHA256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(libcryptoMapped());

    // RFC 6238's SHA-1 seed at 59 s: the HMAC goes through the same opened library.
    const auto totp = VarnoletCore::TOTP::parse("otpauth://totp/RFC?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8");
    ASSERT_TRUE(totp.has_value());
    EXPECT_EQ(totp->code(59), "94287082");
}

} // namespace
