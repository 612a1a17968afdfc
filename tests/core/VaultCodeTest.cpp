/*
 * Tests VaultCode's two decoders and its encoder. fromBitwarden reads a JSON array of client items
 * and keeps only logins whose totp text parses, with a user name and a domain taken from the
 * login's URIs, sorted by name. fromJSON and toJSON read and write the stored form. Items are
 * built as raw JSON text through loginItem and totpField and wrapped in an array. The results are
 * compared field by field or as whole vectors. Two parameterised suites cover which items are kept
 * and which inputs throw DecodingError, with exact messages that must never echo secret text.
 */
#include <VarnoletCore/VaultCode.h>

#include <gtest/gtest.h>

#include <string>

using VarnoletCore::VaultCode;
using Algorithm = VarnoletCore::TOTP::Algorithm;

namespace {

// Bare secret used wherever an item must be kept; the tests rely only on TOTP parsing accepting
// it, unlike "1234", which the UnusableTotp case and the totp() check expect to be rejected.
constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

// One `bw list items` element: a login with the given JSON fragments inside "login".
std::string loginItem(const std::string& id, const std::string& name, const std::string& login)
{
    // Nothing is escaped, so id, name and login must already be valid JSON text. The login
    // fragment goes between braces, so an empty fragment gives "login":{}.
    return R"({"object":"item","id":")" + id + R"(","name":")" + name + R"(","type":1,"login":{)" + login +
           "}}";
}

std::string totpField(const std::string& totp)
{
    // Gives one member with no trailing comma; callers add their own separators, as in
    // totpField(kSecret) + a text beginning with ",\"uris\"".
    return R"("totp":")" + totp + R"(")";
}

// --- Which items become records, and their user name and domain -------------------------------

struct ImportCase {
    // Used both for printing and, through the naming lambda, as the gtest case suffix, so it must
    // be unique and contain only letters, digits or underscores.
    const char* name;
    // Wrapped in "[" and "]" by the test, so it must be one complete JSON value.
    std::string item; // one element of the array
    // Whether exactly one record (true) or none (false) is expected.
    bool imported;
    // Defaults let rejected cases and cases without a user name omit these. Absent and empty
    // differ here: EmptyUserNameIsAbsent expects nullopt for "username":"".
    std::optional<std::string> username = std::nullopt;
    std::optional<std::string> domain = std::nullopt;
};

// Found by argument-dependent lookup, so gtest prints a failing parameter by its name instead of
// dumping the struct's bytes.
void PrintTo(const ImportCase& c, std::ostream* os)
{
    *os << c.name;
}

class VaultImport : public testing::TestWithParam<ImportCase> {};

// Every kept case uses id i1 and name Shop, so those two are checked as constants and only the
// user name and domain vary.
TEST_P(VaultImport, KeepsLoginsThatProduceCodes)
{
    const ImportCase& c = GetParam();
    const std::vector<VaultCode> codes = VaultCode::fromBitwarden("[" + c.item + "]");
    // ASSERT stops the test before codes[0] is indexed when the case expects nothing imported.
    ASSERT_EQ(codes.size(), c.imported ? 1u : 0u);
    if (c.imported) {
        EXPECT_EQ(codes[0].id, "i1");
        EXPECT_EQ(codes[0].name, "Shop");
        EXPECT_EQ(codes[0].username, c.username);
        EXPECT_EQ(codes[0].domain, c.domain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VaultImport,
    testing::Values(
        ImportCase{"Card", R"({"id":"i1","name":"Shop","type":3,"card":{"number":"4111"}})", false},
        ImportCase{"NullLogin", R"({"id":"i1","name":"Shop","login":null})", false},
        ImportCase{"NullTotp", loginItem("i1", "Shop", R"("username":"a","totp":null)"), false},
        ImportCase{"NoTotp", loginItem("i1", "Shop", R"("username":"a","password":"p")"), false},
        ImportCase{"UnusableTotp", loginItem("i1", "Shop", totpField("1234")), false},
        ImportCase{"BareSecret", loginItem("i1", "Shop", totpField(kSecret)), true},
        ImportCase{"UserName", loginItem("i1", "Shop", R"("username":"alice",)" + totpField(kSecret)), true,
                   "alice"},
        ImportCase{"EmptyUserNameIsAbsent", loginItem("i1", "Shop", R"("username":"",)" + totpField(kSecret)),
                   true},
        ImportCase{"NullUserName", loginItem("i1", "Shop", R"("username":null,)" + totpField(kSecret)), true},
        ImportCase{
            "FirstUsableUri",
            loginItem("i1", "Shop",
                      totpField(kSecret) +
                          R"(,"uris":[{"match":null},{"uri":null},{"uri":"androidapp://com.shop.app"},)"
                          R"({"uri":"shop.test/login"},{"uri":"https://other.test/"}])"),
            true, std::nullopt, "shop.test"},
        ImportCase{
            "HostWithoutDotIsSkipped",
            loginItem("i1", "Shop",
                      totpField(kSecret) +
                          R"(,"uris":[{"uri":"https://intranet/"},{"uri":"https://www.shop.co.test/x"}])"),
            true, std::nullopt, "shop.co.test"},
        ImportCase{"HostLowerCasedByTheDomain",
                   loginItem("i1", "Shop",
                             totpField(kSecret) + R"(,"uris":[{"uri":"HTTPS://Login.Shop.TEST:8443"}])"),
                   true, std::nullopt, "shop.test"},
        ImportCase{
            "LinkWithSpacesStillHasAHost",
            loginItem("i1", "Shop", totpField(kSecret) + R"(,"uris":[{"uri":"https://shop.test/a b"}])"),
            true, std::nullopt, "shop.test"},
        ImportCase{"OnlyNonWebUris",
                   loginItem("i1", "Shop",
                             totpField(kSecret) +
                                 R"(,"uris":[{"uri":"ftp://files.shop.test"},{"uri":"localhost"}])"),
                   true},
        ImportCase{"NullUris", loginItem("i1", "Shop", totpField(kSecret) + R"(,"uris":null)"), true}),
    [](const auto& info) { return info.param.name; });

// Six logins, each with a usable secret, so the output order comes from the sort alone.
TEST(VaultCode, SortsByNameCaseInsensitivelyAndStably)
{
    std::string json = "[";
    // One name starts with a two-byte UTF-8 sequence; it is expected between Elena and Zeta.
    const char* names[] = {"Zeta", "\xC3\xA9mile", "beta", "Alpha", "Elena", "alpha"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // The conditional puts a comma before every element but the first, and the ids run i0 to
        // i5 in input order.
        json += (i ? "," : "") + loginItem("i" + std::to_string(i), names[i], totpField(kSecret));
    }
    json += "]";
    std::vector<std::string> sorted;
    std::vector<std::string> ids;
    for (const VaultCode& code : VaultCode::fromBitwarden(json)) {
        sorted.push_back(code.name);
        ids.push_back(code.id);
    }
    // Alpha (i3) comes before alpha (i5) only because it appears first in the input, so the sort
    // must be stable as well as case-insensitive.
    EXPECT_EQ(sorted, (std::vector<std::string>{"Alpha", "alpha", "beta", "Elena", "\xC3\xA9mile", "Zeta"}));
    EXPECT_EQ(ids[0], "i3"); // the two equal names keep their input order
    EXPECT_EQ(ids[1], "i5");
}

// The secret field keeps the totp text as given, a full otpauth URI here, and totp() parses it on
// demand into algorithm, digits and period.
TEST(VaultCode, KeepsTheSecretTextUnchanged)
{
    const std::string uri =
        "otpauth://totp/Shop:alice?secret=JBFHX9CSUMMI2IFV&algorithm=SHA256&digits=8&period=60";
    const std::vector<VaultCode> codes =
        VaultCode::fromBitwarden("[" + loginItem("i1", "Shop", totpField(uri)) + "]");
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].secret, uri);
    const std::optional<VarnoletCore::TOTP> totp = codes[0].totp();
    ASSERT_TRUE(totp.has_value());
    EXPECT_EQ(totp->algorithm(), Algorithm::sha256);
    EXPECT_EQ(totp->digits(), 8);
    EXPECT_EQ(totp->period(), 60);
    // Aggregate order is id, name, username, domain, secret. A record holding an unparseable
    // secret can still be built, and totp() then gives nullopt.
    const VaultCode unusable{"x", "y", std::nullopt, std::nullopt, "1234"};
    EXPECT_EQ(unusable.totp(), std::nullopt);
}

TEST(VaultCode, MembersTheImportDoesNotReadChangeNothing)
{
    // A login as the client lists it, with everything the import leaves alone, and the same login
    // with only what it reads.
    const std::string full =
        R"({"passwordHistory":[{"lastUsedDate":"2024-01-01","password":"old"}],"revisionDate":null,)"
        R"("object":"item","id":"i1","organizationId":null,"folderId":null,"type":1,"reprompt":0,)"
        R"("name":"Shop","notes":"note","favorite":false,"fields":[{"name":"id","value":"x","type":0},)"
        R"({"name":"totp","value":{"login":{"totp":"AAAA"}},"type":1}],"collectionIds":["c"],)"
        R"("login":{"fido2Credentials":[],"uris":[{"match":null,"uri":"https://www.shop.test/"}],)"
        R"("username":"alice","password":"p","totp":")" +
        std::string(kSecret) + R"(","passwordRevisionDate":null},"card":{"login":{"totp":"X"}}})";
    const std::string bare = R"({"id":"i1","name":"Shop","login":{"uris":[{"uri":"https://www.shop.test/"}],)"
                             R"("username":"alice","totp":")" +
                             std::string(kSecret) + R"("}})";
    const std::vector<VaultCode> expected = {{"i1", "Shop", "alice", "shop.test", kSecret}};
    EXPECT_EQ(VaultCode::fromBitwarden("[" + full + "]"), expected);
    EXPECT_EQ(VaultCode::fromBitwarden("[" + bare + "]"), expected);
    // A repeated key still means its last value.
    EXPECT_EQ(VaultCode::fromBitwarden(R"([{"id":"i0","name":"Old","login":{"totp":"1234"},)" +
                                       bare.substr(1) + "]"),
              expected);
}

// --- Inputs that are not such an array --------------------------------------------------------

struct FailureCase {
    // Shown by PrintTo and used as the case name.
    const char* name;
    std::string json;
    // Compared exactly with EXPECT_STREQ against what().
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class VaultImportFailure : public testing::TestWithParam<FailureCase> {};

// Each case must throw DecodingError with the exact message. No message may contain SECRETVALUE,
// the marker placed in the Truncated and UriElementAfterAnUnreadOne inputs.
TEST_P(VaultImportFailure, ThrowsAndImportsNothing)
{
    try {
        VaultCode::fromBitwarden(GetParam().json);
        // FAIL() is fatal and returns from the test body, so an input that decodes without
        // throwing is reported and the catch block is skipped.
        FAIL() << "no error";
    } catch (const VaultCode::DecodingError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
        EXPECT_EQ(std::string(error.what()).find("SECRETVALUE"), std::string::npos);
    }
}

// Messages name a path of array indexes and member names, as [1].name for the second element's
// name. In FirstMistypedItemWins, [1] lacks an id and has a numeric name, and [2] has a numeric
// id. The expected message is [1]'s missing id, so earlier items win, and within one item the
// missing id is reported before the mistyped name. SyntaxErrorAfterAMistypedItem shows that a
// syntax error anywhere outranks a type error in an earlier item.
INSTANTIATE_TEST_SUITE_P(
    Cases, VaultImportFailure,
    testing::Values(
        FailureCase{"TopLevelObject", R"({"data":[]})", "Expected an array at the top level, found object."},
        FailureCase{"NameIsNumber",
                    "[" + loginItem("i1", "Shop", totpField(kSecret)) + R"(,{"id":"i2","name":5}])",
                    "Expected a string at [1].name, found number."},
        FailureCase{"MissingId", R"([{"name":"Shop"}])", "Missing \"id\" in [0]."},
        FailureCase{"NullName", R"([{"id":"i1","name":null}])", "Expected a string at [0].name, found null."},
        FailureCase{"ItemNotObject", R"([["i1"]])", "Expected an object at [0], found array."},
        FailureCase{"LoginNotObject", R"([{"id":"i1","name":"Shop","login":"x"}])",
                    "Expected an object at [0].login, found string."},
        FailureCase{"TotpIsNumber", R"([{"id":"i1","name":"Shop","login":{"totp":123456}}])",
                    "Expected a string at [0].login.totp, found number."},
        FailureCase{"UrisNotArray", R"([{"id":"i1","name":"Shop","login":{"uris":{"uri":"a.test"}}}])",
                    "Expected an array at [0].login.uris, found object."},
        FailureCase{"UriElementNull", R"([{"id":"i1","name":"Shop","login":{"uris":[null]}}])",
                    "Expected an object at [0].login.uris[0], found null."},
        FailureCase{"UriIsBoolean", R"([{"id":"i1","name":"Shop","login":{"uris":[{"uri":true}]}}])",
                    "Expected a string at [0].login.uris[0].uri, found boolean."},
        // The library's own message would quote the secret it stopped in.
        FailureCase{"Truncated", R"([{"id":"i1","name":"Shop","login":{"totp":"SECRETVALUE)",
                    "The data is not valid JSON (error at byte 55)."},
        FailureCase{"InvalidUtf8", "[{\"id\":\"i\xFF\",\"name\":\"Shop\"}]",
                    "The data is not valid JSON (error at byte 10)."},
        FailureCase{"Empty", "", "The data is not valid JSON (error at byte 1)."},
        FailureCase{"NumberOutOfRange", R"([{"id":"i1","name":"Shop","type":1e400}])",
                    "The data is not valid JSON (a number is out of range)."},
        // Members that are never read are dropped while parsing; the places and types of those
        // that are read still decide the error.
        FailureCase{"ListElementIsNumber", R"([1])", "Expected an object at [0], found number."},
        FailureCase{"ListElementIsArrayOfItems", R"([[{"id":"i1","name":"Shop"}]])",
                    "Expected an object at [0], found array."},
        FailureCase{"TopLevelObjectOfItems", R"({"data":[{"id":"i1","name":"Shop"}],"login":{}})",
                    "Expected an array at the top level, found object."},
        FailureCase{"UriElementAfterAnUnreadOne",
                    R"([{"id":"i1","name":"Shop","notes":{"login":5},"login":{"password":["SECRETVALUE"],)"
                    R"("uris":[{"match":0},{"uri":"a.test"},7]}}])",
                    "Expected an object at [0].login.uris[2], found number."},
        FailureCase{"UriMistypedBesideUnreadMembers",
                    R"([{"id":"i1","name":"Shop","login":{"uris":[{"match":{"uri":"a.test"},"uri":7}]}}])",
                    "Expected a string at [0].login.uris[0].uri, found number."},
        // Items are decoded as the parser finishes them; still the first mistyped item by position
        // is the one reported, and only once the whole text parsed.
        FailureCase{"FirstMistypedItemWins", R"([{"id":"a","name":"b"},{"name":5},{"id":7}])",
                    "Missing \"id\" in [1]."},
        FailureCase{"SyntaxErrorAfterAMistypedItem", R"([{"id":1,"name":"x"},{"id":"i2")",
                    "The data is not valid JSON (error at byte 32)."},
        FailureCase{"LoginKeyInsideAnUnreadMember",
                    R"([{"id":"i1","name":"Shop","fields":[{"name":"login","login":"x"}],"login":[]}])",
                    "Expected an object at [0].login, found array."}),
    [](const auto& info) { return info.param.name; });

// --- The stored form --------------------------------------------------------------------------

TEST(VaultCode, StoredFormWritesOnlyPresentOptionalKeysAndReadsBack)
{
    // One record with both optional fields absent and one with both present. The second name's
    // quotes check escaping in the writer.
    const std::vector<VaultCode> codes = {
        {"i1", "Shop", std::nullopt, std::nullopt, kSecret},
        {"i2", "Mail \"Work\"", "alice@mail.test", "mail.test", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"}};
    // The expected text shows the key order id, name, username, domain, secret, with absent
    // optional keys left out rather than written as null.
    const std::string json = VaultCode::toJSON(codes);
    EXPECT_EQ(json, R"([{"id":"i1","name":"Shop","secret":"JBSWY3DPEHPK3PXP"},)"
                    R"({"id":"i2","name":"Mail \"Work\"","username":"alice@mail.test","domain":"mail.test",)"
                    R"("secret":"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"}])");
    // Reading back must give equal records, so absent and present optional values survive the
    // trip.
    EXPECT_EQ(VaultCode::fromJSON(json), codes);
    EXPECT_EQ(VaultCode::toJSON({}), "[]");
    EXPECT_TRUE(VaultCode::fromJSON("[]").empty());
}

TEST(VaultCode, StoredFormReaderIsStrictAboutRequiredKeys)
{
    // Key order does not matter, null optional keys read as absent, and unknown keys such as
    // "extra" are ignored.
    const std::vector<VaultCode> lenient = VaultCode::fromJSON(
        R"([{"secret":"S","domain":null,"name":"N","id":"I","username":null,"extra":[1,2]}])");
    EXPECT_EQ(lenient, (std::vector<VaultCode>{{"I", "N", std::nullopt, std::nullopt, "S"}}));

    // Each pair is an input and its exact message: a missing required key, a mistyped optional
    // key, a mistyped required key, a non-array top level, and a syntax error.
    const std::pair<const char*, const char*> failures[] = {
        {R"([{"id":"I","name":"N"}])", "Missing \"secret\" in [0]."},
        {R"([{"id":"I","name":"N","secret":"S","domain":7}])",
         "Expected a string at [0].domain, found number."},
        {R"([{"id":1,"name":"N","secret":"S"}])", "Expected a string at [0].id, found number."},
        {R"({"id":"I","name":"N","secret":"S"})", "Expected an array at the top level, found object."},
        {"[{]", "The data is not valid JSON (error at byte 3)."},
    };
    for (const auto& [json, message] : failures) {
        try {
            VaultCode::fromJSON(json);
            // ADD_FAILURE is non-fatal, so the loop goes on to the remaining inputs after one
            // fails to throw.
            ADD_FAILURE() << "no error for " << json;
        } catch (const VaultCode::DecodingError& error) {
            EXPECT_STREQ(error.what(), message) << json;
        }
    }
}

} // namespace
