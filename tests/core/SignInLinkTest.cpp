/*
 * Tests SignInLink::find, which picks from a mail's links the one to follow for signing in, given
 * the subject and a body sentence. Each case fixes a subject, a list of links written as address
 * then label, and the address find should return, or nothing. A subject without sign-in or
 * confirmation wording rejects every link. Some checks drop a link outright, by scheme, host,
 * label or address. The remaining links are scored by label, decoded path and query, and among
 * equal scores the first wins.
 */
#include <VarnoletCore/SignInLink.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using VarnoletCore::MailLink;
namespace SignInLink = VarnoletCore::SignInLink;

namespace {

struct SignInCase {
    const char* name;
    std::string subject;
    std::vector<MailLink> links;
    // nullopt when no link qualifies.
    std::optional<std::string> url;
};

class Find : public testing::TestWithParam<SignInCase> {};

TEST_P(Find, PicksTheSignInLink)
{
    // Every case gets the same body sentence, so only the subject and links vary.
    EXPECT_EQ(SignInLink::find(GetParam().links, GetParam().subject, "Sign in with the link below."),
              GetParam().url);
}

const std::string kLongLabel = "Sign in to your account and review the latest activity"; // 55 characters
// 40 characters, each an "e" with a combining acute accent: 80 code points, 120 bytes.
std::string fortyClusters()
{
    // The 8-character prefix plus 32 accented e's, each one visible character of two code points,
    // makes 40 characters only when counted as grapheme clusters. The FortyCharactersKeepThePoint
    // case expects this label to keep its point at that count.
    std::string label = "Sign in ";
    for (int i = 0; i < 32; ++i) {
        label += "e\xCC\x81";
    }
    return label;
}

// Only https counts, with the scheme's case ignored. A link with no host, or one that fails to
// parse (port 99999), is skipped, and later links still count. Also skipped: labels with "Not you"
// or "Unsubscribe", addresses with "unsubscribe" or an image suffix in any case even before a
// query, and social or app-store hosts. "x.com" is matched only as a whole host, so box.com stays.
// The returned address is the trimmed original, keeping "HTTPS" and "%6C" as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, Find,
    testing::Values(
        SignInCase{"SubjectWithoutContext",
                   "Your invoice",
                   {{"https://acme.test/login/magic", "Sign in"}},
                   std::nullopt},
        SignInCase{"MagicLink",
                   "Sign in to Acme",
                   {{"https://acme.test/login/magic", "Sign in"}},
                   "https://acme.test/login/magic"},
        SignInCase{"PlainHttpSkipped",
                   "Sign in to Acme",
                   {{"http://acme.test/login/magic", "Sign in"}},
                   std::nullopt},
        SignInCase{"SchemeCaseIgnored",
                   "Sign in to Acme",
                   {{"HTTPS://acme.test/login", "Sign in"}},
                   "HTTPS://acme.test/login"},
        SignInCase{"NoHostSkipped", "Sign in to Acme", {{"https:///login", "Sign in"}}, std::nullopt},
        SignInCase{"UnparsableSkipped",
                   "Sign in to Acme",
                   {{"https://acme.test:99999/login", "Sign in"}, {"https://acme.test/ok", "Sign in"}},
                   "https://acme.test/ok"},
        SignInCase{"EqualScoresKeepTheFirst",
                   "Verify your email",
                   {{"https://a.test/verify/1", "Verify"}, {"https://a.test/verify/2", "Verify"}},
                   "https://a.test/verify/1"},
        SignInCase{"HigherScoreWinsLater",
                   "Verify your email",
                   {{"https://a.test/x", "Verify"}, {"https://a.test/confirm?id=1", "Confirm"}},
                   "https://a.test/confirm?id=1"},
        SignInCase{"LabelWithoutActionPathStillWinsAlone",
                   "Verify your email",
                   {{"https://a.test/x/1", "Verify"}},
                   "https://a.test/x/1"},
        SignInCase{"NotYouLabelSkipped",
                   "Sign in to Acme",
                   {{"https://a.test/login/report", "Not you? Report it and sign in again"}},
                   std::nullopt},
        SignInCase{"UnsubscribeLabelSkipped",
                   "Sign in to Acme",
                   {{"https://a.test/login", "Unsubscribe from sign in"}},
                   std::nullopt},
        SignInCase{"UnsubscribeAddressSkipped",
                   "Sign in to Acme",
                   {{"https://a.test/unsubscribe?login=1", "Sign in"}},
                   std::nullopt},
        SignInCase{"ImageAddressSkipped",
                   "Sign in to Acme",
                   {{"https://a.test/login/button.PNG", "Sign in"}},
                   std::nullopt},
        SignInCase{"ImageWithQuerySkipped",
                   "Sign in to Acme",
                   {{"https://a.test/login.jpg?w=2", "Sign in"}},
                   std::nullopt},
        SignInCase{"SocialHostSkipped",
                   "Sign in to Acme",
                   {{"https://www.facebook.com/acme/login", "Sign in"},
                    {"https://x.com/login", "Log in"},
                    {"https://www.tiktok.com/@acme", "Continue"},
                    {"https://apps.apple.com/app/verify", "Verify"}},
                   std::nullopt},
        SignInCase{"XOnlyAsWholeHost",
                   "Sign in to Acme",
                   {{"https://box.com/login", "Sign in"}},
                   "https://box.com/login"},
        SignInCase{
            "LabelWithoutActionSkipped", "Sign in to Acme", {{"https://a.test/login", "Acme"}}, std::nullopt},
        SignInCase{"LongLabelLosesAPoint",
                   "Sign in to Acme",
                   {{"https://a.test/x/1", kLongLabel}, {"https://a.test/x/2", "Sign in"}},
                   "https://a.test/x/2"},
        SignInCase{"FortyCharactersKeepThePoint",
                   "Sign in to Acme",
                   {{"https://a.test/x/1", fortyClusters()}, {"https://a.test/x/2", "Sign in"}},
                   "https://a.test/x/1"},
        SignInCase{"PathIsPercentDecoded",
                   "Sign in to Acme",
                   {{"https://a.test/x", "Sign in"}, {"https://a.test/%6Cogin", "Sign in"}},
                   "https://a.test/%6Cogin"},
        SignInCase{"TokenInQuery",
                   "Sign in to Acme",
                   {{"https://a.test/x", "Sign in"}, {"https://a.test/x?token=abc", "Sign in"}},
                   "https://a.test/x?token=abc"},
        SignInCase{"SpacesAroundAddress",
                   "Sign in to Acme",
                   {{"  https://a.test/login\t", "Sign in"}},
                   "https://a.test/login"},
        SignInCase{"SlovenianSubject",
                   "Potrdite svojo prijavo",
                   {{"https://a.test/p", "Potrdi"}},
                   "https://a.test/p"},
        SignInCase{"GermanSubject",
                   "Bitte bestätigen Sie Ihre Anmeldung",
                   {{"https://a.test/p", "Bestätigen"}},
                   "https://a.test/p"},
        SignInCase{"NoLinks", "Reset your password", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
