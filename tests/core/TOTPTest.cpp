/*
 * Tests TOTP parsing and code generation. It covers the RFC 6238 and RFC 4226 vectors and Steam
 * Guard codes. It checks which texts parse into which algorithm, digits, period and Steam flag,
 * and how secrets are normalised before decoding. It also checks codes at moments before 1970,
 * past a 64-bit counter and at step edges. Every TOTP comes from TOTP::parse, mostly of an otpauth
 * URI, so parsing and code generation are checked together.
 */
#include <VarnoletCore/TOTP.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using VarnoletCore::TOTP;
using Algorithm = VarnoletCore::TOTP::Algorithm;

namespace {

// The RFC 6238 seeds ("1234567890" repeated to 20, 32 and 64 bytes) in base32.
constexpr const char* kSeed20 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// The SHA-256 and SHA-512 seeds, since RFC 6238 gives each hash its own key length.
constexpr const char* kSeed32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
constexpr const char* kSeed64 =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZ"
    "DGNBVGY3TQOJQGEZDGNA=";

// Aborts rather than returning, because a TOTP value must be handed back and ADD_FAILURE alone
// would not stop the test.
TOTP parsed(const std::string& text)
{
    const std::optional<TOTP> totp = TOTP::parse(text);
    if (!totp) {
        ADD_FAILURE() << "does not parse: " << text;
        std::abort();
    }
    return *totp;
}

// --- RFC 6238, Appendix B ---------------------------------------------------------------------

struct RfcCase {
    double time;
    const char* algorithm;
    const char* code;
};

// Shown in failure output, for example "SHA1 at 59".
void PrintTo(const RfcCase& c, std::ostream* os)
{
    *os << c.algorithm << " at " << static_cast<long long>(c.time);
}

class Rfc6238 : public testing::TestWithParam<RfcCase> {};

TEST_P(Rfc6238, EightDigitCodesOfThirtySecondSteps)
{
    const RfcCase& c = GetParam();
    const std::string algorithm = c.algorithm;
    // The seed whose length fits the hash: 20 bytes for SHA1, 32 for SHA256 and 64 otherwise.
    const char* seed = algorithm == "SHA1" ? kSeed20 : algorithm == "SHA256" ? kSeed32 : kSeed64;
    // No period is given, so the default 30 s step applies, and 59 s falls in counter 1.
    const TOTP totp =
        parsed(std::string("otpauth://totp/RFC?secret=") + seed + "&algorithm=" + algorithm + "&digits=8");
    EXPECT_EQ(totp.code(c.time), c.code);
}

// The last moments lie past 2^32 seconds. The name generator yields names such as
// "SHA256At1111111109".
INSTANTIATE_TEST_SUITE_P(
    AppendixB, Rfc6238,
    testing::Values(RfcCase{59, "SHA1", "94287082"}, RfcCase{59, "SHA256", "46119246"},
                    RfcCase{59, "SHA512", "90693936"}, RfcCase{1111111109, "SHA1", "07081804"},
                    RfcCase{1111111109, "SHA256", "68084774"}, RfcCase{1111111109, "SHA512", "25091201"},
                    RfcCase{1111111111, "SHA1", "14050471"}, RfcCase{1111111111, "SHA256", "67062674"},
                    RfcCase{1111111111, "SHA512", "99943326"}, RfcCase{1234567890, "SHA1", "89005924"},
                    RfcCase{1234567890, "SHA256", "91819424"}, RfcCase{1234567890, "SHA512", "93441116"},
                    RfcCase{2000000000, "SHA1", "69279037"}, RfcCase{2000000000, "SHA256", "90698825"},
                    RfcCase{2000000000, "SHA512", "38618901"}, RfcCase{20000000000, "SHA1", "65353130"},
                    RfcCase{20000000000, "SHA256", "77737706"}, RfcCase{20000000000, "SHA512", "47863826"}),
    [](const auto& info) {
        return std::string(info.param.algorithm) + "At" +
               std::to_string(static_cast<long long>(info.param.time));
    });

// --- RFC 4226, Appendix D: counters 0 to 9 through a period of one second ---------------------

TEST(TOTP, Rfc4226CountersThroughAOneSecondPeriod)
{
    const char* six[] = {"755224", "287082", "359152", "969429", "338314",
                         "254676", "287922", "162583", "399871", "520489"};
    // The same truncated values in full: ten digits need 64-bit arithmetic and keep leading zeros.
    const char* ten[] = {"1284755224", "1094287082", "0137359152", "1726969429", "1640338314",
                         "0868254676", "1918287922", "0082162583", "0673399871", "0645520489"};
    const TOTP sixDigits = parsed(std::string("otpauth://totp/x?period=1&secret=") + kSeed20);
    // Ten digits show the whole 31-bit truncated value, zero-padded, because it never reaches
    // 10^10.
    const TOTP tenDigits = parsed(std::string("otpauth://totp/x?period=1&digits=10&secret=") + kSeed20);
    for (int counter = 0; counter < 10; ++counter) {
        // With a 1 s period the counter is the whole seconds, so counter + 0.5 stays in step
        // `counter`.
        EXPECT_EQ(sixDigits.code(counter + 0.5), six[counter]) << "counter " << counter;
        EXPECT_EQ(tenDigits.code(counter), ten[counter]) << "counter " << counter;
    }
}

TEST(TOTP, SteamGuardVectors)
{
    const TOTP steam = parsed("steam://63BEDWCQZKTQWPESARIERL5DTTQFCJTK");
    EXPECT_TRUE(steam.isSteam());
    EXPECT_EQ(steam.digits(), 5);
    EXPECT_EQ(steam.period(), 30);
    EXPECT_EQ(steam.algorithm(), Algorithm::sha1);
    EXPECT_EQ(steam.code(1511200518), "FR8RV");
    EXPECT_EQ(steam.code(1511200714), "9P3VP");

    // The 26 characters Steam codes draw from. 400 consecutive steps must each give five of them.
    const std::string alphabet = "23456789BCDFGHJKMNPQRTVWXY";
    for (double t = 0; t < 30 * 400; t += 30) {
        const std::string code = steam.code(t);
        ASSERT_EQ(code.size(), 5u);
        EXPECT_EQ(code.find_first_not_of(alphabet), std::string::npos) << code;
    }
}

// --- Parsing ----------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* text;
    bool parses;
    // The defaults an otpauth URI gets when it sets nothing. Cases that do not parse leave them
    // unchecked.
    Algorithm algorithm = Algorithm::sha1;
    int digits = 6;
    double period = 30;
    bool steam = false;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.text;
}

class TOTPParse : public testing::TestWithParam<ParseCase> {};

TEST_P(TOTPParse, ReadsParametersOrGivesNothing)
{
    const ParseCase& c = GetParam();
    const std::optional<TOTP> totp = TOTP::parse(c.text);
    // ASSERT, so a wrong outcome skips the field checks.
    ASSERT_EQ(totp.has_value(), c.parses);
    if (totp) {
        EXPECT_EQ(totp->algorithm(), c.algorithm);
        EXPECT_EQ(totp->digits(), c.digits);
        EXPECT_EQ(totp->period(), c.period);
        EXPECT_EQ(totp->isSteam(), c.steam);
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Accepted: whitespace around the text (a no-break space included) and prefixes in any case.
// Periods may carry a sign, exponent, fraction or hex form (0x1e is 30). Digits run from 5 to 10
// with an optional "+", and the first repeated parameter wins. Rejected: a decoded leading space,
// and secrets with 0, 1, 8 or non-ASCII, or "A" (5 bits, not one byte). A 4e-9 period passes and
// 3e-9 does not: at 64092211200 s the first gives a counter near 1.6e19, under 2^64 ≈ 1.84e19, the
// second about 2.1e19.
INSTANTIATE_TEST_SUITE_P(
    Cases, TOTPParse,
    testing::Values(
        ParseCase{"BareSecret", "JBFHX9CSUMMI2IFV", true},
        ParseCase{"SurroundingWhitespace", " \t\nJBFHX9CSUMMI2IFV\r\n\xC2\xA0", true},
        ParseCase{"UpperCaseSteamPrefix", "STEAM://63BEDWCQZKTQWPESARIERL5DTTQFCJTK", true, Algorithm::sha1,
                  5, 30, true},
        ParseCase{"UpperCaseOtpauthPrefix", "OTPAUTH://TOTP/x?SECRET=JBFHX9CSUMMI2IFV", true},
        ParseCase{"Defaults", "otpauth://totp/Acme:alice?secret=JBFHX9CSUMMI2IFV&issuer=Acme", true},
        ParseCase{"LabelWithSpaces", "otpauth://totp/Acme Co:alice@acme.test?secret=JBFHX9CSUMMI2IFV", true},
        ParseCase{"Period45", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=45", true, Algorithm::sha1, 6,
                  45},
        ParseCase{"FractionalPeriod", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=+7.5e0", true,
                  Algorithm::sha1, 6, 7.5},
        ParseCase{"HexPeriod", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0x1e", true, Algorithm::sha1,
                  6, 30},
        ParseCase{"AlgorithmUpperCase", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=SHA256", true,
                  Algorithm::sha256},
        ParseCase{"Sha512Digits8", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=sha512&digits=8", true,
                  Algorithm::sha512, 8},
        ParseCase{"Digits5", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=5", true, Algorithm::sha1, 5},
        ParseCase{"Digits10", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=+10", true, Algorithm::sha1,
                  10},
        ParseCase{"FirstDigitsWins", "otpauth://totp/x?digits=7&secret=JBFHX9CSUMMI2IFV&digits=8", true,
                  Algorithm::sha1, 7},
        ParseCase{"SmallestPeriodServingTheYear4000",
                  "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0.000000004", true, Algorithm::sha1, 6,
                  4e-9},
        ParseCase{"HostHotp", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1", false},
        ParseCase{"NoHost", "otpauth:totp?secret=JBFHX9CSUMMI2IFV", false},
        ParseCase{"UnparsableUri", "otpauth://totp:abc/x?secret=JBFHX9CSUMMI2IFV", false},
        ParseCase{"Digits4", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=4", false},
        ParseCase{"Digits11", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=11", false},
        ParseCase{"DigitsNotNumber", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=abc", false},
        ParseCase{"DigitsFraction", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=6.0", false},
        ParseCase{"DigitsEmpty", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits", false},
        ParseCase{"DigitsOverflow", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=99999999999999999999",
                  false},
        ParseCase{"PeriodZero", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0", false},
        ParseCase{"PeriodNegative", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=-30", false},
        ParseCase{"PeriodNotNumber", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=thirty", false},
        ParseCase{"PeriodWithSpace", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=%2030", false},
        // Periods that a naive "above 0" test lets through.
        ParseCase{"PeriodInf", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=inf", false},
        ParseCase{"PeriodInfinity", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=Infinity", false},
        ParseCase{"PeriodOverflowsToInf", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=1e400", false},
        ParseCase{"PeriodNan", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=nan", false},
        ParseCase{"PeriodCounterPast64Bits", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0.000000003",
                  false},
        ParseCase{"PeriodTiny", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=1e-300", false},
        ParseCase{"PeriodSubnormal", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=4.9e-324", false},
        ParseCase{"AlgorithmMd5", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=md5", false},
        ParseCase{"NoSecret", "otpauth://totp/x?issuer=Acme", false},
        ParseCase{"EmptySecret", "otpauth://totp/x?secret=", false},
        ParseCase{"SecretNotBase32", "otpauth://totp/x?secret=JBRUF4RFHVWA9RB8", false},
        ParseCase{"BareWithDigitOne", "1234", false}, ParseCase{"BareWithZero", "JBSWY3DPEHPK3PX0", false},
        ParseCase{"BareWithEight", "JBSWY3DPEHPK3PX8", false}, ParseCase{"Empty", "", false},
        ParseCase{"OnlyWhitespace", " \n ", false}, ParseCase{"SingleCharacter", "A", false},
        ParseCase{"OnlyFill", "== - ==", false}, ParseCase{"EmptySteam", "steam://", false},
        ParseCase{"NonAscii", "JBSWY3DP\xC3\xA9HPK3PXP", false}),
    [](const auto& info) { return info.param.name; });

TEST(TOTP, SecretsDecodeAsTheirUpperCaseFormWithoutSeparators)
{
    // Lower case, spaces, hyphens and "=" anywhere in the secret are ignored.
    const TOTP canonical = parsed("JBFHX9CSUMMI2IFV");
    for (const char* variant : {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "JBSW-Y3DP-EHPK-3PXP",
                                "JBFHX9CSUMMI2IFV====", "jBsW y3-Dp=EHPK3pxp"}) {
        EXPECT_EQ(TOTP::parse(variant), canonical) << variant;
    }
    // Full Unicode upper-casing: U+017F LATIN SMALL LETTER LONG S is read as "S".
    EXPECT_EQ(TOTP::parse("JBSWY3DPEHPK3PX\xC5\xBF"), parsed("JBSWY3DPEHPK3PXS"));
    // Leftover bits are dropped and "=" fill is neither required nor checked.
    EXPECT_EQ(parsed("MZXW6"), parsed("MZXW6==="));
    // "MZXW6" is 25 bits: three bytes plus one leftover bit, which is dropped. An "=" inside the
    // text is skipped like fill.
    EXPECT_EQ(parsed("MZXW6"), parsed("MZ=XW6"));
    // Equal keys with other parameters are other secrets.
    EXPECT_NE(canonical, parsed("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=45"));
}

TEST(TOTP, QueryNamesAreCaseInsensitiveAndTheFirstSecretWins)
{
    // Query names match without case, so "Secret" is the first secret and the later "secret" is
    // ignored.
    const TOTP first = parsed("otpauth://totp/x?Secret=JBFHX9CSUMMI2IFV&secret=GEZDGNBVGY3TQOJQ");
    EXPECT_EQ(first, parsed("JBFHX9CSUMMI2IFV"));
    // %20 and %2D decode to a space and a hyphen, which are then dropped as separators.
    EXPECT_EQ(parsed("otpauth://totp/x?secret=JBSW%20Y3DP%2DEHPK3PXP"), parsed("JBFHX9CSUMMI2IFV"));
}

// --- Moments that are out of the ordinary -----------------------------------------------------

TEST(TOTP, MomentsBefore1970AndNanUseCounterZero)
{
    // Counter 0 gives RFC 4226's first code, 755224, for -5 s, minus infinity and NaN alike.
    const TOTP totp = parsed(std::string("otpauth://totp/x?period=1&secret=") + kSeed20);
    EXPECT_EQ(totp.code(-5), "755224");
    EXPECT_EQ(totp.code(-kInf), "755224");
    EXPECT_EQ(totp.code(std::nan("")), "755224");
}

TEST(TOTP, CountersPast64BitsStayAtTheLargest)
{
    // 094451 is the RFC 4226 seed's HOTP code at counter 2^64 - 1 (oathtool --hotp -c 18446744073709551615).
    const TOTP oneSecond = parsed(std::string("otpauth://totp/x?period=1&secret=") + kSeed20);
    // 18446744073709551616 is 2^64, one past the largest counter. 1e300 and infinity land on the
    // same largest counter.
    EXPECT_EQ(oneSecond.code(18446744073709551616.0), "094451");
    EXPECT_EQ(oneSecond.code(1e300), "094451");
    EXPECT_EQ(oneSecond.code(kInf), "094451");
    const TOTP shortest = parsed(std::string("otpauth://totp/x?period=0.000000004&secret=") + kSeed20);
    // With the shortest accepted period, this moment still gives a six-digit code, while 1e300
    // reaches the largest counter.
    EXPECT_EQ(shortest.code(64092211200.0).size(), 6u);
    EXPECT_EQ(shortest.code(1e300), "094451");
}

TEST(TOTP, PeriodStartIsTheStartOfTheStep)
{
    const TOTP thirty = parsed("JBFHX9CSUMMI2IFV");
    // periodStart rounds down to a multiple of the period: 75 gives 60, 59.999 gives 30, and -1
    // gives -30 because -1/30 floors to -1.
    EXPECT_EQ(thirty.periodStart(75), 60);
    EXPECT_EQ(thirty.periodStart(60), 60);
    EXPECT_EQ(thirty.periodStart(59.999), 30);
    EXPECT_EQ(thirty.periodStart(-1), -30);
    const TOTP fortyFive = parsed("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=45");
    EXPECT_EQ(fortyFive.periodStart(100), 90);
    // 90 and 134.9 lie in the step that starts at 90, and 135 starts the next one.
    EXPECT_EQ(fortyFive.code(90), fortyFive.code(134.9));
    EXPECT_NE(fortyFive.code(90), fortyFive.code(135));
}

TEST(TOTP, AlgorithmRawValues)
{
    for (const Algorithm algorithm : {Algorithm::sha1, Algorithm::sha256, Algorithm::sha512}) {
        EXPECT_EQ(TOTP::algorithmFromRawValue(TOTP::rawValue(algorithm)), algorithm);
    }
    // Raw values are lower case, and algorithmFromRawValue rejects "SHA1", unlike the URI's
    // algorithm parameter, which accepts upper case.
    EXPECT_EQ(TOTP::rawValue(Algorithm::sha256), "sha256");
    EXPECT_EQ(TOTP::algorithmFromRawValue("SHA1"), std::nullopt);
    EXPECT_EQ(TOTP::algorithmFromRawValue("md5"), std::nullopt);
}

} // namespace
