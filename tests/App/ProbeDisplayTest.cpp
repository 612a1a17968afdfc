// What the probe reports show of a code, a link, a subject or text, and a column; and which links
// the popover takes a search from. The reports run on the user's real mail, so these rules are what
// keeps a code or a token off the terminal.

#include "UI/MenuBar/MenuBarPopover.h"
#include "App/Probe.h"

#include <VarnoletCore/URL.h>

#include "CaseNames.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

// One row of the masking table: the code passed to Probe::maskedCode, where nullopt stands for a
// mail with no code, and the exact text the report must show for it.
struct MaskCase {
    const char* name;
    std::optional<QString> code;
    QString shown;
};

class MaskedCode : public testing::TestWithParam<MaskCase> {};

// Each character before the last two becomes one bullet, so a code of n characters shows n−2
// bullets; codes of two characters or fewer come back whole, and no code at all shows a dash.
TEST_P(MaskedCode, ShowsOnlyTheLastTwoCharacters)
{
    EXPECT_EQ(Probe::maskedCode(GetParam().code), GetParam().shown);
}

// Worked through: "G-AB12C" has seven characters, so five bullets are shown, then "2C".
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskedCode,
    testing::Values(MaskCase{"SixDigits", "482913", "••••13"}, MaskCase{"Letters", "G-AB12C", "•••••2C"},
                    MaskCase{"TwoCharacters", "42", "42"}, MaskCase{"OneCharacter", "7", "7"},
                    // Counted in characters: an emoji is one, not two halves.
                    MaskCase{"Emoji", "12😀9", "••😀9"}, MaskCase{"None", std::nullopt, "—"}),
    TestSupport::CaseName());

// The rule under test is a plain function pointer, so that blotted and the pad10 wrapper share one
// table.
struct TextCase {
    const char* name;
    QString (*rule)(const QString&);
    QString in;
    QString out;
};

class ShownText : public testing::TestWithParam<TextCase> {};

TEST_P(ShownText, FollowsTheRule)
{
    EXPECT_EQ(GetParam().rule(GetParam().in), GetParam().out);
}

// Fixes the width at 10 so that Probe::padded fits the one-argument rule signature of TextCase.
QString pad10(const QString& text)
{
    return Probe::padded(text, 10);
}

// From these rows: blotted turns each digit into a bullet and an all-capital word, Latin or not,
// into one bullet ("CONFIRM" and "BANK" do, "NEW" stays), drops carriage returns but keeps line
// feeds and tabs, then cuts to 60 characters; padded fills with blanks or cuts to the width,
// leaving a blank where the cut would split a surrogate pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownText,
    testing::Values(
        TextCase{"DigitsEachBlotted", Probe::blotted, "Your code 4821 for Acme", "Your code •••• for Acme"},
        TextCase{"ShoutedWordsBlottedOnce", Probe::blotted, "CONFIRM your NEW login at BANK",
                 "• your NEW login at •"},
        TextCase{"ShoutedNonLatinWord", Probe::blotted, "ПАРОЛЬ для входа", "• для входа"},
        TextCase{"CutToSixtyCharacters", Probe::blotted, QString(70, u'a'), QString(60, u'a')},
        TextCase{"CutCountsCharacters", Probe::blotted, QString(59, u'a') + "😀😀", QString(59, u'a') + "😀"},
        TextCase{"PaddedWithBlanks", pad10, "••••13", "••••13    "},
        TextCase{"LongerTextCut", pad10, "Acme Corporation", "Acme Corpo"},
        TextCase{"CutNeverSplitsASurrogatePair", pad10, "Acme Corp😀", "Acme Corp "},
        // Controls from outside are removed first; the width and the cut count what is left.
        TextCase{"PaddedWithoutControls", pad10, "\x1b[31mAcme\x07", "[31mAcme  "},
        TextCase{"PaddedWithoutBidiControls", pad10, QString::fromUtf8("\u202eemcA\u2066"), "emcA      "},
        TextCase{"BlottedWithoutControls", Probe::blotted, "\x1b]0;PWNED\x07\u009b31mCode 42\x7f",
                 "]•;PWNED••mCode ••"},
        TextCase{"BlottedKeepsLineFeedsAndTabs", Probe::blotted, "a\r\n\tb", "a\n\tb"},
        TextCase{"CutCountsWhatIsLeft", Probe::blotted, QString(20, QChar(0x1b)) + QString(60, u'a'),
                 QString(60, u'a')}),
    TestSupport::CaseName());

// Only the host survives, so a token in the query or fragment never reaches the terminal; a link
// without a host still prints the arrow, and no link prints nothing.
TEST(LinkText, ShowsOnlyTheHost)
{
    EXPECT_EQ(Probe::linkText(QStringLiteral("https://login.acme.example/magic?token=s3cr3t#x")),
              "  → login.acme.example");
    EXPECT_EQ(Probe::linkText(QStringLiteral("mailto:someone")), "  → ");
    EXPECT_EQ(Probe::linkText(std::nullopt), "");
}

// The match is case-insensitive and works anywhere in the subject, including a word outside
// English ("Prijava"); an empty subject never matches.
TEST(VerificationSubject, MatchesAnywhereIgnoringCase)
{
    for (const char* subject : {"Please CONFIRM", "Your login link", "Log in to Acme", "OTP", "Prijava"}) {
        EXPECT_TRUE(Probe::looksLikeVerification(QString::fromUtf8(subject))) << subject;
    }
    for (const char* subject : {"", "Lunch on Friday", "Invoice 4411"}) {
        EXPECT_FALSE(Probe::looksLikeVerification(QString::fromUtf8(subject))) << subject;
    }
}

// A bare --probe-vault, or a last argument that starts with "--", gives the empty filter instead
// of taking the option as a name.
TEST(VaultFilter, IsTheLastArgumentUnlessItIsAnOption)
{
    EXPECT_EQ(Probe::vaultFilter({"varnolet", "--probe-vault", "acme"}), "acme");
    EXPECT_EQ(Probe::vaultFilter({"varnolet", "--probe-vault"}), "");
    EXPECT_EQ(Probe::vaultFilter({"varnolet", "--probe-vault", "--acme"}), "");
}

// search is nullopt when the popover must ignore the link, and an empty string for a varnolet link
// with no q value.
struct LinkCase {
    const char* name;
    const char* url;
    std::optional<QString> search;
};

class PopoverLink : public testing::TestWithParam<LinkCase> {};

// Each row must be a URL that VarnoletCore parses; a failed parse stops the test before query is
// reached.
TEST_P(PopoverLink, GivesTheSearchOfVarnoletLinksOnly)
{
    const std::optional<VarnoletCore::URL> url = VarnoletCore::URL::parse(GetParam().url);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(MenuBarPopover::query(*url), GetParam().search);
}

// The scheme match is case-sensitive ("Varnolet:" is refused), only the first q counts, and its
// value is percent-decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopoverLink,
    testing::Values(LinkCase{"Search", "varnolet:?q=bank", "bank"},
                    LinkCase{"FirstItemQ", "varnolet://open?x=1&q=first&q=second", "first"},
                    LinkCase{"PercentDecoded", "varnolet:?q=two%20words", "two words"},
                    LinkCase{"QWithoutValue", "varnolet:?q", ""}, LinkCase{"NoQuery", "varnolet:", ""},
                    LinkCase{"SchemeInCapitals", "Varnolet:?q=bank", std::nullopt},
                    LinkCase{"OtherScheme", "https://example.com/?q=bank", std::nullopt}),
    TestSupport::CaseName());

} // namespace
