/*
 * Tests URL::parse on RFC 3986 examples, relative references and the inputs its callers pass,
 * checking each component reader and that the encoded string parses back to itself. Parsing
 * percent-encodes characters a component does not allow and keeps valid escapes; host, path, user
 * and password have decoded readers, while query, fragment, password and host also have
 * percent-encoded ones. Rejection cases cover bad ports, malformed IP literals, bad schemes and
 * invalid web hosts. Further tests cover splitting user information and query items, and percent
 * decoding that leaves non-UTF-8 escapes in place.
 */
#include <VarnoletCore/URL.h>

#include <gtest/gtest.h>

using VarnoletCore::URL;

namespace {

// Maps a null pointer from a case table to nullopt so absent components compare against the
// optional readers.
std::optional<std::string> opt(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// nullptr stands for an absent component; port -1 for no port.
struct ParseCase {
    const char* name;
    const char* input;
    const char* string;
    const char* scheme;
    const char* host; // decoded
    int port;
    const char* path;  // decoded
    const char* query; // percent-encoded, as stored
    const char* fragment;
};

// gtest prints only the input for a failing case.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.input;
}

class URLParse : public testing::TestWithParam<ParseCase> {};

TEST_P(URLParse, SplitsAndEncodesComponents)
{
    const ParseCase& c = GetParam();
    const std::optional<URL> url = URL::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->string(), c.string);
    EXPECT_EQ(url->scheme(), opt(c.scheme));
    EXPECT_EQ(url->host(), opt(c.host));
    EXPECT_EQ(url->port(), c.port < 0 ? std::nullopt : std::optional<int>(c.port));
    // path is compared without an optional because path() gives a string even when empty, as in
    // QueryOnly.
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->percentEncodedQuery(), opt(c.query));
    EXPECT_EQ(url->percentEncodedFragment(), opt(c.fragment));

    // The encoded form is a fixed point: parsing it again changes nothing.
    const std::optional<URL> again = URL::parse(url->string());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->string(), url->string());
    EXPECT_EQ(again->host(), url->host());
    EXPECT_EQ(again->path(), url->path());
}

// Rows give name, input, expected string, scheme, decoded host, port, decoded path, stored query
// and fragment. Without "//" there is no host and the rest is path, so HostPortIsNoScheme stays a
// relative path. The path reader decodes, so %2F becomes "/" though the string keeps it, while
// query and fragment stay encoded; a stray "%" becomes %25. Web schemes turn non-ASCII hosts into
// IDNA form, other schemes percent-encode them. PortBounds shows leading zeros up to 65535 and an
// empty path.
INSTANTIATE_TEST_SUITE_P(
    Cases, URLParse,
    testing::Values(
        // The examples of RFC 3986, sections 1.1.2 and 3.
        ParseCase{"RfcFtp", "ftp://ftp.is.co.za/rfc/rfc1808.txt", "ftp://ftp.is.co.za/rfc/rfc1808.txt", "ftp",
                  "ftp.is.co.za", -1, "/rfc/rfc1808.txt", nullptr, nullptr},
        ParseCase{"RfcLdapIPv6", "ldap://[2001:db8::7]/c=GB?objectClass?one",
                  "ldap://[2001:db8::7]/c=GB?objectClass?one", "ldap", "2001:db8::7", -1, "/c=GB",
                  "objectClass?one", nullptr},
        ParseCase{"RfcMailto", "mailto:John.Doe@example.com", "mailto:John.Doe@example.com", "mailto",
                  nullptr, -1, "John.Doe@example.com", nullptr, nullptr},
        ParseCase{"RfcTel", "tel:+1-816-555-1212", "tel:+1-816-555-1212", "tel", nullptr, -1,
                  "+1-816-555-1212", nullptr, nullptr},
        ParseCase{"RfcTelnetPort", "telnet://192.0.2.16:80/", "telnet://192.0.2.16:80/", "telnet",
                  "192.0.2.16", 80, "/", nullptr, nullptr},
        ParseCase{"RfcUrn", "urn:ietf:rfc:3986", "urn:ietf:rfc:3986", "urn", nullptr, -1, "ietf:rfc:3986",
                  nullptr, nullptr},
        ParseCase{"RfcAllComponents", "foo://example.com:8042/over/there?name=ferret#nose",
                  "foo://example.com:8042/over/there?name=ferret#nose", "foo", "example.com", 8042,
                  "/over/there", "name=ferret", "nose"},
        // Relative references.
        ParseCase{"NetworkPath", "//example.com/x", "//example.com/x", nullptr, "example.com", -1, "/x",
                  nullptr, nullptr},
        ParseCase{"AbsolutePath", "/just/path?x", "/just/path?x", nullptr, nullptr, -1, "/just/path", "x",
                  nullptr},
        ParseCase{"DotSegmentsKept", "../up/./here", "../up/./here", nullptr, nullptr, -1, "../up/./here",
                  nullptr, nullptr},
        ParseCase{"HostPortIsNoScheme", "shop.test/login", "shop.test/login", nullptr, nullptr, -1,
                  "shop.test/login", nullptr, nullptr},
        ParseCase{"QueryOnly", "?q=1", "?q=1", nullptr, nullptr, -1, "", "q=1", nullptr},
        // Case is kept; an empty port is no port; leading zeros are allowed.
        ParseCase{"CaseKept", "HTTPS://Shop.TEST/Path", "HTTPS://Shop.TEST/Path", "HTTPS", "Shop.TEST", -1,
                  "/Path", nullptr, nullptr},
        ParseCase{"EmptyPort", "http://h.test:/", "http://h.test:/", "http", "h.test", -1, "/", nullptr,
                  nullptr},
        ParseCase{"PortBounds", "http://h.test:0065535", "http://h.test:0065535", "http", "h.test", 65535, "",
                  nullptr, nullptr},
        ParseCase{"EmptyAuthority", "file:///etc/hosts", "file:///etc/hosts", "file", "", -1, "/etc/hosts",
                  nullptr, nullptr},
        // Invalid characters are percent-encoded, valid escapes kept, decoded readers give text.
        ParseCase{"Spaces", "https://shop.test/a b?q=a b#c d", "https://shop.test/a%20b?q=a%20b#c%20d",
                  "https", "shop.test", -1, "/a b", "q=a%20b", "c%20d"},
        ParseCase{"ValidEscapeKept", "https://shop.test/a%20b c", "https://shop.test/a%20b%20c", "https",
                  "shop.test", -1, "/a b c", nullptr, nullptr},
        ParseCase{"StrayPercent", "https://shop.test/100%?x=5%", "https://shop.test/100%25?x=5%25", "https",
                  "shop.test", -1, "/100%", "x=5%25", nullptr},
        ParseCase{"NonAsciiPath", "https://shop.test/caf\xC3\xA9", "https://shop.test/caf%C3%A9", "https",
                  "shop.test", -1, "/caf\xC3\xA9", nullptr, nullptr},
        ParseCase{"EncodedSlashStaysInStoredPath", "https://s.test/a%2Fb", "https://s.test/a%2Fb", "https",
                  "s.test", -1, "/a/b", nullptr, nullptr},
        ParseCase{"QuotesAndBraces", "https://s.test/?a={\"b\"}|x^", "https://s.test/?a=%7B%22b%22%7D%7Cx%5E",
                  "https", "s.test", -1, "/", "a=%7B%22b%22%7D%7Cx%5E", nullptr},
        ParseCase{"BracketsInQuery", "https://s.test/?a[]=1", "https://s.test/?a%5B%5D=1", "https", "s.test",
                  -1, "/", "a%5B%5D=1", nullptr},
        ParseCase{"SecondHashInFragment", "https://s.test/#a#b", "https://s.test/#a%23b", "https", "s.test",
                  -1, "/", nullptr, "a%23b"},
        ParseCase{"ControlCharacter", "https://s.test/a\tb", "https://s.test/a%09b", "https", "s.test", -1,
                  "/a\tb", nullptr, nullptr},
        // Hosts: IDNA for web schemes, escapes elsewhere, the last "@" ends the user information.
        ParseCase{"IdnaWebHost",
                  "https://b\xC3\xBC"
                  "cher.test/",
                  "https://xn--bcher-kva.test/", "https", "xn--bcher-kva.test", -1, "/", nullptr, nullptr},
        ParseCase{"EncodedOtherHost",
                  "imap://b\xC3\xBC"
                  "cher.test/",
                  "imap://b%C3%BCcher.test/", "imap",
                  "b\xC3\xBC"
                  "cher.test",
                  -1, "/", nullptr, nullptr},
        ParseCase{"LastAtEndsUserInfo", "https://a@b@host.test/", "https://a%40b@host.test/", "https",
                  "host.test", -1, "/", nullptr, nullptr},
        ParseCase{"IPv6Port", "http://[::1]:8080/", "http://[::1]:8080/", "http", "::1", 8080, "/", nullptr,
                  nullptr},
        ParseCase{"IPv4Mapped", "http://[::ffff:192.0.2.1]/", "http://[::ffff:192.0.2.1]/", "http",
                  "::ffff:192.0.2.1", -1, "/", nullptr, nullptr},
        ParseCase{"IPv6Full", "http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8:0:0:1:0:0:1]/", "http",
                  "2001:db8:0:0:1:0:0:1", -1, "/", nullptr, nullptr},
        ParseCase{"ZoneIdEncoded", "http://[fe80::1%en0]/", "http://[fe80::1%25en0]/", "http", "fe80::1%en0",
                  -1, "/", nullptr, nullptr},
        ParseCase{"IPvFuture", "http://[v7.fe80::a+en1]/", "http://[v7.fe80::a+en1]/", "http",
                  "v7.fe80::a+en1", -1, "/", nullptr, nullptr},
        // What the callers parse: otpauth secrets and mail links.
        ParseCase{"OtpauthLabelWithSpaces",
                  "otpauth://totp/ACME Co:alice@acme.test?secret=JBFHX9CSUMMI2IFV&issuer=ACME Co",
                  "otpauth://totp/ACME%20Co:alice@acme.test?secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co",
                  "otpauth", "totp", -1, "/ACME Co:alice@acme.test",
                  "secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co", nullptr},
        ParseCase{"SignInLink", "https://login.shop.test/magic link/\xC3\xBC?token=a b&x=1",
                  "https://login.shop.test/magic%20link/%C3%BC?token=a%20b&x=1", "https", "login.shop.test",
                  -1, "/magic link/\xC3\xBC", "token=a%20b&x=1", nullptr}),
    [](const auto& info) { return info.param.name; });

// Input that URL::parse must refuse.
struct RejectCase {
    const char* name;
    const char* input;
};

void PrintTo(const RejectCase& c, std::ostream* os)
{
    *os << c.input;
}

class URLReject : public testing::TestWithParam<RejectCase> {};

TEST_P(URLReject, GivesNothing)
{
    EXPECT_FALSE(URL::parse(GetParam().input).has_value());
}

// Refused: ports that are not digits, above 65535 or too long to fit; IP literals that are
// unclosed, followed by text, with too many or too long groups, two elisions, a bad hex digit, an
// elision standing for no group, a trailing colon, an IPv4 part over 255, no content or an empty
// zone; schemes that start with a digit, hold a space or are empty; a colon in a first relative
// segment, which "user@host:80" also is without "//"; and web hosts with a space, an angle bracket
// or no IDNA form.
INSTANTIATE_TEST_SUITE_P(
    Cases, URLReject,
    testing::Values(
        RejectCase{"Empty", ""}, RejectCase{"PortNotNumber", "http://host:abc/"},
        RejectCase{"PortTooLarge", "http://host:65536/"},
        RejectCase{"PortHuge", "http://host:99999999999999999999999/"},
        RejectCase{"PortNegative", "http://host:-1/"}, RejectCase{"IPv6Unclosed", "http://[::1/"},
        RejectCase{"TextAfterIPLiteral", "http://[::1]x/"},
        RejectCase{"IPv6TooManyGroups", "http://[1:2:3:4:5:6:7:8:9]/"},
        RejectCase{"IPv6LongGroup", "http://[12345::]/"}, RejectCase{"IPv6TwoElisions", "http://[1::2::3]/"},
        RejectCase{"IPv6BadDigit", "http://[g::1]/"},
        RejectCase{"IPv6ElisionOfNothing", "http://[1:2:3:4:5:6:7::8]/"},
        RejectCase{"IPv6TrailingColon", "http://[1:2:3:4:5:6:7:]/"},
        RejectCase{"IPv6BadIPv4", "http://[::1.2.3.256]/"}, RejectCase{"IPLiteralEmpty", "http://[]/"},
        RejectCase{"IPv6EmptyZone", "http://[fe80::1%25]/"},
        RejectCase{"SchemeStartsWithDigit", "1http://x.test/"},
        RejectCase{"SchemeWithSpace", "ht tp://x.test/"},
        RejectCase{"LeadingSpaceInScheme", " https://x.test/"}, RejectCase{"EmptyScheme", "://x.test/"},
        RejectCase{"ColonInFirstRelativeSegment", "a]:80/x"}, RejectCase{"ColonAfterAt", "user@host:80"},
        RejectCase{"WebHostWithSpace", "https://shop test/"},
        RejectCase{"WebHostWithAngle", "https://exa<mple.test/"},
        RejectCase{"WebHostNoIdnaForm", "https://b\xC3\xBC"
                                        "cher..test/"}),
    [](const auto& info) { return info.param.name; });

TEST(URL, UserAndPasswordAreSplitAtTheFirstColonAndDecoded)
{
    // Only the first colon splits user from password, so later colons stay in the password; the
    // escaped colon decodes in password() but stays escaped in percentEncodedPassword(). The host
    // keeps its case.
    const auto url = URL::parse("https://alice:s%3Acret:x@Example.COM:8443/p");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->user(), "alice");
    EXPECT_EQ(url->password(), "s:cret:x");
    EXPECT_EQ(url->percentEncodedPassword(), "s%3Acret:x");
    EXPECT_EQ(url->host(), "Example.COM");
    EXPECT_EQ(url->port(), 8443);

    // Without a colon there is no password at all, not an empty one.
    const auto noPassword = URL::parse("https://alice@example.test/");
    ASSERT_TRUE(noPassword.has_value());
    EXPECT_EQ(noPassword->user(), "alice");
    EXPECT_EQ(noPassword->password(), std::nullopt);
}

TEST(URL, IPLiteralKeepsItsBracketsOnlyWhenEncoded)
{
    // The encoded host keeps the brackets that mark an IP literal; host() gives the bare address,
    // as in the IPv6 rows of URLParse.
    const auto url = URL::parse("http://[::1]/");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->percentEncodedHost(), "[::1]");
    EXPECT_EQ(url->host(), "::1");
}

// Expected queryItems result: name and optional value pairs in their order in the query.
struct QueryCase {
    const char* name;
    const char* input;
    std::vector<URL::QueryItem> items;
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.input;
}

class URLQueryItems : public testing::TestWithParam<QueryCase> {};

TEST_P(URLQueryItems, SplitsAtAmpersandsAndFirstEquals)
{
    const auto url = URL::parse(GetParam().input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->queryItems(), GetParam().items);
}

// Items split at each "&" and only at the first "=", so "a=1=2" keeps "=2" in the value. A piece
// without "=" has no value, unlike "period=" with an empty one; the empty piece of "&&" gives an
// empty name and no value. "+" is not read as a space, so "%2B+" decodes to two plus signs.
// Duplicates keep their order, a query encoded during parsing decodes back, and an empty or absent
// query gives no items.
INSTANTIATE_TEST_SUITE_P(
    Cases, URLQueryItems,
    testing::Values(QueryCase{"Otpauth",
                              "otpauth://totp/x?secret=ABC&issuer=Acme%20Co&period=",
                              {{"secret", "ABC"}, {"issuer", "Acme Co"}, {"period", ""}}},
                    QueryCase{"NoValueAndEmptyPieces",
                              "https://s.test/?flag&a=1=2&&b=%2B+",
                              {{"flag", std::nullopt}, {"a", "1=2"}, {"", std::nullopt}, {"b", "++"}}},
                    QueryCase{"DuplicatesKeptInOrder", "https://s.test/?q=1&q=2", {{"q", "1"}, {"q", "2"}}},
                    QueryCase{"EncodedOnParse", "varnolet://search?q=two words", {{"q", "two words"}}},
                    QueryCase{"EmptyQuery", "https://s.test/?", {}},
                    QueryCase{"NoQuery", "https://s.test/", {}}),
    [](const auto& info) { return info.param.name; });

TEST(URL, DecodingThatIsNotUtf8KeepsTheEscapes)
{
    // When the decoded bytes would not be UTF-8, or an escape is malformed, the whole input comes
    // back unchanged, even the valid %20.
    EXPECT_EQ(URL::percentDecoded("caf%C3%A9"), "caf\xC3\xA9");
    EXPECT_EQ(URL::percentDecoded("%FF%20"), "%FF%20");
    EXPECT_EQ(URL::percentDecoded("%zz%4"), "%zz%4");
    // Decoded readers follow the same rule: escapes that do not decode to UTF-8 stay as written in
    // the path and in query values.
    const auto url = URL::parse("https://s.test/%C3?x=%E2%82");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->path(), "/%C3");
    EXPECT_EQ(url->queryItems(), (std::vector<URL::QueryItem>{{"x", "%E2%82"}}));
}

} // namespace
