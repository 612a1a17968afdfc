/*
 * Tests the three ServiceIdentity functions through parameter tables. registrable trims a host to
 * its registrable domain, name picks a display name for a message's service, and domain finds that
 * service's registrable domain. name and domain both fall back on registrable for the sender's
 * host, so its rules shape their results: the one shop address yields both "Shop" and
 * "shop.co.test". The last test walks a list of known service keys through domain and registrable
 * together.
 */
#include <VarnoletCore/ServiceIdentity.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using VarnoletCore::ServiceIdentity::domain;
using VarnoletCore::ServiceIdentity::name;
using VarnoletCore::ServiceIdentity::registrable;

namespace {

struct RegistrableCase {
    const char* name;
    const char* host;
    const char* domain;
};

class Registrable : public testing::TestWithParam<RegistrableCase> {};

TEST_P(Registrable, KeepsTheRegistrableLabels)
{
    EXPECT_EQ(registrable(GetParam().host), GetParam().domain);
}

// The table fixes these rules. "co" or "com" as the second-to-last label keeps a third label, and
// a dotted numeric address stays whole. Empty labels from ".." or a trailing dot are dropped, and
// an empty host gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, Registrable,
    testing::Values(RegistrableCase{"LowerCasesAndKeepsTwo", "Mail.Shop.TEST", "shop.test"},
                    RegistrableCase{"CommonSecondLevelKeepsThree", "a.b.shop.co.test", "shop.co.test"},
                    RegistrableCase{"ComSecondLevel", "login.shop.com.test", "shop.com.test"},
                    RegistrableCase{"TwoLabelsWhole", "shop.test", "shop.test"},
                    RegistrableCase{"SingleLabel", "intranet", "intranet"},
                    RegistrableCase{"NumericAddressWhole", "192.168.1.20", "192.168.1.20"},
                    RegistrableCase{"EmptyLabelsDropped", "shop..test", "shop.test"},
                    RegistrableCase{"TrailingDot", "www.shop.test.", "shop.test"},
                    RegistrableCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

// --- name(...) --------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    const char* senderName;
    const char* senderAddress;
    bool isMail;
    const char* text;
    const char* service;
};

class Name : public testing::TestWithParam<NameCase> {};

TEST_P(Name, NamesTheService)
{
    const NameCase& c = GetParam();
    // The arguments are, in order, the display name, the address, whether the message is mail, and
    // its text.
    EXPECT_EQ(name(c.senderName, c.senderAddress, c.isMail, c.text), c.service);
}

// Its registrable domain is shop.co.test, whose first label with its first letter upper-cased is
// the "Shop" that the generic-sender cases expect.
constexpr const char* kShopAddress = "no-reply@accounts.shop.co.test";
// Names no service, so the result comes from the sender name or the address alone.
constexpr const char* kNoService = "Your code is 123456";

// A trimmed sender name is kept unless it is a lone role word such as "Info", "Security" or a
// spelling of "noreply", or a name like "Acme Notifications". In those cases the "[Acme]" tag in
// the text or the address decides. A role word with other words ("Info Desk", "Team Acme") stays a
// name. Without an "@" the whole address is the host, and "@@" has no host, so the address itself
// is returned. Text messages ignore the sender name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Name,
    testing::Values(
        NameCase{"SenderName", "Acme", kShopAddress, true, kNoService, "Acme"},
        NameCase{"SenderNameTrimmed", " \t Acme  ", kShopAddress, true, kNoService, "Acme"},
        NameCase{"NoReplyIsGeneric", "noreply", kShopAddress, true, kNoService, "Shop"},
        NameCase{"HyphenatedNoReply", "No-Reply", kShopAddress, true, kNoService, "Shop"},
        NameCase{"NotificationsIsGeneric", "Acme Notifications", kShopAddress, true, kNoService, "Shop"},
        NameCase{"DoNotReplyIsGeneric", "Do Not Reply", kShopAddress, true, kNoService, "Shop"},
        NameCase{"InfoIsGeneric", "info", kShopAddress, true, kNoService, "Shop"},
        NameCase{"SecurityIsGeneric", "Security", kShopAddress, true, kNoService, "Shop"},
        NameCase{"AccountsIsGeneric", "accounts", kShopAddress, true, kNoService, "Shop"},
        NameCase{"MailerIsGeneric", "Mailer", kShopAddress, true, kNoService, "Shop"},
        NameCase{"EmptyNameIsGeneric", "", kShopAddress, true, kNoService, "Shop"},
        NameCase{"RoleWordWithMoreIsAName", "Info Desk", kShopAddress, true, kNoService, "Info Desk"},
        NameCase{"SecurityTeam", "Security Team", kShopAddress, true, kNoService, "Security Team"},
        NameCase{"TeamAcme", "Team Acme", kShopAddress, true, kNoService, "Team Acme"},
        NameCase{"TextNamesTheServiceOfAGenericSender", "noreply", kShopAddress, true,
                 "[Acme] Your code is 123456", "Acme"},
        NameCase{"AddressWithoutAtSignIsTheHost", "support", "login.shop.test", true, kNoService, "Shop"},
        NameCase{"FirstCharacterUpperCased", "", "x@mail.\xC3\xA9tude.test", true, kNoService,
                 "\xC3\x89tude"},
        NameCase{"NoHostLeavesTheAddress", "", "@@", true, kNoService, "@@"},
        NameCase{"NothingAtAll", "", "", true, kNoService, ""},
        NameCase{"TextMessageIgnoresTheSenderName", "Acme", "+38640123456", false, kNoService,
                 "+38640123456"},
        NameCase{"TextMessageNamedByItsText", "", "+38640123456", false, "Your Acme code is 123456", "Acme"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- domain(...) ------------------------------------------------------------------------------

struct DomainCase {
    const char* name;
    const char* senderAddress;
    bool isMail;
    const char* text;
    // The service name, looked up among known services when the address and text give no host.
    const char* service;
    const char* domain; // nullptr: nothing
};

class Domain : public testing::TestWithParam<DomainCase> {};

TEST_P(Domain, FindsTheRegistrableDomain)
{
    const DomainCase& c = GetParam();
    // A null expectation means domain must return nullopt, not an empty string.
    const auto expected = c.domain ? std::optional<std::string>(c.domain) : std::nullopt;
    EXPECT_EQ(domain(c.senderAddress, c.isMail, c.text, c.service), expected);
}

// The sender's host wins over the service: "Google" still yields shop.co.test. With no host, or
// for a text message, an "@host #code" line in the text is lower-cased and trimmed to its
// registrable domain, even with no code after "#". Otherwise the service is matched without case
// or spacing ("Apple Account", " Git\tHub "). An unknown service gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Domain,
    testing::Values(
        DomainCase{"MailSender", kShopAddress, true, kNoService, "Google", "shop.co.test"},
        DomainCase{"MailAddressWithoutAtSign", "Mail.Shop.TEST", true, kNoService, "Acme", "shop.test"},
        DomainCase{"MailWithoutHostReadsTheText", "@@", true, "@login.shop.example #123456", "Acme",
                   "shop.example"},
        DomainCase{"OriginLine", "+38640123456", false, "Your code\n@Login.Shop.Example #123456", "Acme",
                   "shop.example"},
        DomainCase{"OriginLineWithoutCode", "+38640123456", false, "@shop.example #", "Google",
                   "shop.example"},
        DomainCase{"KnownService", "+38640123456", false, kNoService, "Apple Account", "apple.com"},
        DomainCase{"KnownServiceSpacing", "+38640123456", false, kNoService, " Git\tHub ", "github.com"},
        DomainCase{"SharedDomain", "+38640123456", false, kNoService, "Twitter", "x.com"},
        DomainCase{"SlovenianBank", "+38640123456", false, kNoService, "NLB Klik", "nlb.si"},
        DomainCase{"UnknownService", "+38640123456", false, kNoService, "Acme", nullptr},
        DomainCase{"EmptyMailAddressFallsThrough", "", true, kNoService, "PayPal", "paypal.com"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every known service resolves to a registrable domain of its own (no "www.", no sub-domain).
TEST(Domain, KnownServicesAreRegistrableDomains)
{
    // Each key is a service name already lower-cased with its spaces removed, the form the
    // KnownServiceSpacing case reaches from " Git\tHub ".
    const char* keys[] = {"google",     "apple",    "appleaccount", "microsoft",      "amazon",
                          "paypal",     "whatsapp", "facebook",     "instagram",      "x",
                          "twitter",    "linkedin", "uber",         "airbnb",         "revolut",
                          "wise",       "n26",      "stripe",       "link",           "coinbase",
                          "binance",    "steam",    "discord",      "telegram",       "signal",
                          "github",     "openai",   "cloudflare",   "tiktok",         "slack",
                          "notion",     "zoom",     "figma",        "shopify",        "otpbanka",
                          "nlb",        "nlbklik",  "skb",          "intesasanpaolo", "telekom",
                          "mojtelekom", "a1",       "telemach",     "bolt",           "wolt"};
    // Pins the count at 45, so adding or dropping a key means changing this number too.
    ASSERT_EQ(std::size(keys), 45u);
    for (const char* key : keys) {
        // An empty address and text on a text message leave only the service lookup to answer.
        const auto known = domain("", false, "", key);
        ASSERT_TRUE(known) << key;
        // A known domain that registrable would still shorten, such as one with a sub-domain,
        // fails here.
        EXPECT_EQ(registrable(*known), *known) << key;
    }
    // Aliases of one service must resolve to the same domain.
    EXPECT_EQ(domain("", false, "", "apple"), domain("", false, "", "appleaccount"));
    EXPECT_EQ(domain("", false, "", "x"), domain("", false, "", "twitter"));
    EXPECT_EQ(domain("", false, "", "nlb"), domain("", false, "", "nlbklik"));
    EXPECT_EQ(domain("", false, "", "telekom"), domain("", false, "", "mojtelekom"));
}

} // namespace
