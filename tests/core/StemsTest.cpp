/*
 * Checks that Stems::find reports, as UTF-16 offsets, each place where one of its stems starts
 * case-insensitively. Every case is also run through ICU's case-insensitive literal regex, so the
 * two must agree. The cases cover full case folding (sharp s as "ss", ligatures, Kelvin sign, long
 * s), and the Turkish dotted and dotless I, which match no plain i. They also cover decomposed
 * accents, other scripts, surrogate pairs and text that ends partway through a stem.
 */
#include "Stems.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <vector>

using namespace VarnoletCore::detail;

namespace {

// Where ICU's case-insensitive search for the literal finds it: every offset the stems must report.
std::vector<int32_t> icuStarts(const char* stem, const UString& text)
{
    // ICU calls do nothing once status holds an error, so the single check after the loop covers
    // compile, matcher and every lookingAt.
    UErrorCode status = U_ZERO_ERROR;
    UParseError error{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(fromUtf8(stem), UREGEX_CASE_INSENSITIVE | UREGEX_LITERAL, error, status));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    std::vector<int32_t> starts;
    // Every offset, not only those after the previous match: stems may overlap.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        if (matcher->lookingAt(i, status)) {
            starts.push_back(i);
        }
    }
    EXPECT_TRUE(U_SUCCESS(status));
    return starts;
}

struct StemCase {
    const char* name;
    const char* stem;
    const char16_t* text;
    std::vector<int32_t> offsets;
};

class StemsFind : public testing::TestWithParam<StemCase> {};

TEST_P(StemsFind, WhereICUsCaseInsensitiveLiteralBegins)
{
    const StemCase& c = GetParam();
    const UString text(c.text);
    std::vector<int32_t> found;
    // The stem list is built from UTF-8 literals, while offsets count UTF-16 units of the text.
    Stems({c.stem}).find(text, found);
    EXPECT_EQ(found, c.offsets);
    EXPECT_EQ(icuStarts(c.stem, text), c.offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StemsFind,
    testing::Values(
        StemCase{"AnyCase", "code", u"Code CODE cOdE", {0, 5, 10}},
        StemCase{"Overlapping", "aa", u"aaa", {0, 1}}, StemCase{"KelvinSignIsK", "kod", u"\u212Aod", {0}},
        StemCase{"LongSIsS", "security", u"\u017Fecurity", {0}},
        StemCase{"SharpSIsDoubleS", "pass", u"pa\u00DF PA\u1E9E", {0, 4}},
        StemCase{"LigatureIsTwoLetters", "confirm", u"con\uFB01rm", {0}},
        // A first character that folds to several units brings the stem's second letter itself.
        StemCase{"LigatureFiFirst", "find", u"\uFB01nd \uFB01ND", {0, 4}},
        StemCase{"SharpSFirst", "ssh", u"\u00DFh \u1E9EH", {0, 3}},
        StemCase{"LigatureStFirst", "stop", u"\uFB06op", {0}},
        StemCase{"LigatureFfFirstButNoMatch", "ffx", u"\uFB00y", {}},
        StemCase{"DottedCapitalIIsNoI", "sign", u"S\u0130GN", {}},
        StemCase{"DotlessIIsNoI", "sign", u"s\u0131gn", {}},
        StemCase{"AccentedCapital", "s\u00E9curit\u00E9", u"S\u00C9CURIT\u00C9", {0}},
        StemCase{"DecomposedAccentIsNotComposed", "k\u00F3d", u"ko\u0301d", {}},
        StemCase{
            "Greek", "\u03BA\u03C9\u03B4\u03B9\u03BA", u"\u039A\u03A9\u0394\u0399\u039A\u039F\u03A3", {0}},
        StemCase{"Cyrillic", "\u043A\u043E\u0434", u"\u041A\u041E\u0414", {0}},
        StemCase{"Han", "\u9A8C\u8BC1\u7801", u"\u8BF7\u8F93\u5165\u9A8C\u8BC1\u7801", {3}},
        StemCase{"AfterASurrogatePair", "code", u"\U0001F600code", {2}},
        StemCase{"CutAtTheTextEnd", "code", u"cod", {}}, StemCase{"Empty", "code", u"", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stem that another begins is found through the shorter one: each offset once.
TEST(Stems, StemsThatShareABeginningAreEachFound)
{
    const UString text(u"Login log LOG-IN signin");
    std::vector<int32_t> found;
    Stems({"login", "log", "log-in", "log", "sign"}).find(text, found);
    // At 0 both "login" and "log" match, and at 10 both "log" and "log-in", yet each offset
    // appears once. The repeated "log" adds nothing, and "sign" is found at 17 inside "signin".
    EXPECT_EQ(found, (std::vector<int32_t>{0, 6, 10, 17}));
}

} // namespace
