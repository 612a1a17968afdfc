#include "Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VarnoletCore::detail;

namespace VarnoletCore::detail {

void PrintTo(const Range& range, std::ostream* os)
{
    *os << "[" << range.start << ", " << range.end << ")";
}

} // namespace VarnoletCore::detail

namespace {

TEST(Regex, ReportsGroupsThatDidNotTakePart)
{
    static const Regex pattern("(a)(x)?(b)", 0, "RegexTest", __LINE__);
    const UString text(u"zzab");
    const auto match = pattern.firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->range, (Range{2, 4}));
    EXPECT_TRUE(match->hasGroup(1));
    EXPECT_FALSE(match->hasGroup(2));
    EXPECT_TRUE(match->hasGroup(3));
    EXPECT_FALSE(match->hasGroup(4));
    EXPECT_EQ(match->text(text, 3), UString(u"b"));
}

TEST(Regex, OffsetsAreUtf16CodeUnits)
{
    static const Regex digits("\\d+", 0, "RegexTest", __LINE__);
    const UString text(u"\U0001F600 42");
    const auto match = digits.firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->range, (Range{3, 5}));
}

TEST(Regex, SearchStaysInsideItsRegion)
{
    static const Regex anchored("^b|c$", UREGEX_MULTILINE, "RegexTest", __LINE__);
    const UString text(u"abcd");
    const auto first = anchored.firstMatch(text, 1, 3); // ^ and $ anchor at the region's bounds
    ASSERT_TRUE(first);
    EXPECT_EQ(first->range, (Range{1, 2}));
    EXPECT_EQ(anchored.allMatches(text, 1, 3).size(), 2u);
    EXPECT_FALSE(anchored.matches(text, 3));
}

// A narrowed search judges word boundaries by the text around it, and "$" still anchors at its end.
TEST(Regex, TransparentBoundsSeeTheTextAroundTheRegion)
{
    static const Regex isWord("\\bis\\s*$", 0, "RegexTest", __LINE__);
    const UString text(u"this is");
    EXPECT_TRUE(isWord.matches(text, 2, 5));             // opaque: "is " starts a text of its own
    EXPECT_FALSE(isWord.matchesTransparent(text, 2, 5)); // transparent: "is" ends "this"
    EXPECT_TRUE(isWord.matchesTransparent(text, 4, 7));
    EXPECT_TRUE(isWord.matchesTransparent(UString(u"is x"), 0, 2));
}

TEST(Regex, ReplaceAllIsLiteralAndHandlesEmptyMatches)
{
    static const Regex seam("(?<=\\p{Han})(?=\\d)|(?<=\\d)(?=\\p{Han})", 0, "RegexTest", __LINE__);
    EXPECT_EQ(seam.replaceAll(UString(u"\u9A8C\u8BC1\u7801123456\u7801"), UString(u" ")),
              UString(u"\u9A8C\u8BC1\u7801 123456 \u7801"));
    static const Regex word("\\w+", 0, "RegexTest", __LINE__);
    EXPECT_EQ(word.replaceAll(UString(u"a, b"), UString(u"$1\\")), UString(u"$1\\, $1\\"));
    EXPECT_EQ(word.replaceAll(UString(u"..."), UString(u"x")), UString(u"..."));
}

TEST(Regex, ReplaceEachPutsWhatTheMatchGives)
{
    static const Regex digits("\\d+", 0, "RegexTest", __LINE__);
    const auto doubled = [](const UString& text) {
        return digits.replaceEach(text, [&](const Match& m) { return m.text(text) + m.text(text); });
    };
    EXPECT_EQ(doubled(UString(u"a1 b22")), UString(u"a11 b2222"));
    EXPECT_EQ(doubled(UString(u"none")), UString(u"none"));
}

TEST(Regex, AllMatchesInTextOrder)
{
    static const Regex digits("\\d+", 0, "RegexTest", __LINE__);
    const auto matches = digits.allMatches(UString(u"1 22 333"));
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[2].range, (Range{5, 8}));
}

// A catastrophic pattern on hostile input gives up and reports no match instead of hanging.
TEST(Regex, SearchThatRunsOutOfTimeIsNoMatch)
{
    static const Regex emails("\\S+@\\S+\\.\\w+", UREGEX_CASE_INSENSITIVE, "RegexTest", __LINE__, 50);
    const UString hostile = UString(std::u16string(40000, u'a').c_str()) + UString(u"@");
    EXPECT_FALSE(emails.matches(hostile));
    EXPECT_EQ(emails.replaceAll(hostile, UString(u" ")), hostile);
    EXPECT_TRUE(emails.matches(UString(u"write to a@b.cd")));
}

// ICU counts time over all the matches of one matcher: a fixed limit cuts an enumeration over long
// ordinary text short, a limit that grows with the region searched reads it to its end.
TEST(Regex, TimeLimitCanGrowWithTheRegion)
{
    static const Regex fixed("\\w*q", 0, "RegexTest", __LINE__, 1);
    static const Regex growing("\\w*q", 0, "RegexTest", __LINE__, TimeLimit{1, 20});
    std::u16string words;
    while (words.size() < 200000) {
        words += u"lorem ipsum ";
    }
    const UString text = UString(words.c_str()) + UString(u"q");
    EXPECT_FALSE(fixed.matches(text));
    EXPECT_TRUE(growing.matches(text));
    EXPECT_TRUE(fixed.matches(text, text.length() - 100)); // a short region stays inside the fixed limit
    EXPECT_EQ(TimeLimit({400, 22}).forLength(262144), 400 + 5767);
}

// A budget bounds the sum of the searches made while it lives: a search that would find its match
// after much work (within its own limit) gives up once the budget is spent, and a quick one still runs.
TEST(SearchBudget, BoundsTheSearchesMadeWhileItLives)
{
    static const Regex emails("\\S+@\\S+\\.\\w+", 0, "RegexTest", __LINE__, 100000);
    const UString slow = UString(std::u16string(3000, u'a').c_str()) + UString(u" x@y.zz");
    const UString quick(u"x@y.zz");
    EXPECT_TRUE(emails.matches(slow));
    {
        const SearchBudget budget(20);
        EXPECT_FALSE(emails.matches(slow));
        EXPECT_TRUE(budget.spent());
        EXPECT_TRUE(emails.matches(quick));
        {
            const SearchBudget inner(100000);
            EXPECT_TRUE(emails.matches(slow)); // the innermost budget counts
        }
        EXPECT_FALSE(emails.matches(slow));
    }
    EXPECT_TRUE(emails.matches(slow));
}

// Tried at every offset, the narrowed search must find exactly what the whole-text search finds: the
// look-around and anchors of each try see the whole text, tries inside a match are skipped, and empty
// matches move on by one code point.
struct TriesCase {
    const char* name;
    const char* pattern;
    uint32_t flags;
    const char16_t* text;
};

void PrintTo(const TriesCase& row, std::ostream* os)
{
    *os << row.name;
}

class TriedEverywhere : public testing::TestWithParam<TriesCase> {};

TEST_P(TriedEverywhere, FindsWhatTheWholeTextSearchFinds)
{
    const Regex pattern(GetParam().pattern, GetParam().flags, "RegexTest", __LINE__);
    const UString text(GetParam().text);
    std::vector<int32_t> everywhere;
    for (int32_t i = 0; i <= text.length(); ++i) {
        everywhere.push_back(i);
    }
    std::vector<Range> narrowed;
    pattern.forEachMatchAt(text, everywhere, [&](const Match& m) {
        narrowed.push_back(m.range);
        return true;
    });
    std::vector<Range> whole;
    for (const Match& m : pattern.allMatches(text)) {
        whole.push_back(m.range);
    }
    EXPECT_EQ(narrowed, whole);
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(pattern.replaceAllAt(text, everywhere, UString(u"_")), pattern.replaceAll(text, UString(u"_")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriedEverywhere,
    testing::Values(TriesCase{"LookBehindSeesBeforeTheTry", "(?<!x)y+", 0, u"xyy yy"},
                    TriesCase{"WordBoundary", "\\bab", 0, u"cab ab"},
                    TriesCase{"CaretOnlyAtTheTextStart", "^a", 0, u"aaa"},
                    TriesCase{"CaretAtLineStarts", "^a", UREGEX_MULTILINE, u"ab\nab"},
                    TriesCase{"OverlappingCandidatesSkipped", "aa", 0, u"aaaaa"},
                    TriesCase{"EmptyMatches", "(?<=\\p{Han})(?=\\d)|(?<=\\d)(?=\\p{Han})", 0,
                              u"\u7801123\u7801"},
                    TriesCase{"EmptyMatchAtTheEnd", "$", 0, u"ab"},
                    TriesCase{"SurrogatePairs", "\\d", 0, u"\U0001F6001\U0001F6002"},
                    TriesCase{"CaseFolding", "stra\u00DFe", UREGEX_CASE_INSENSITIVE, u"STRASSE strasse"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegexDeathTest, PatternThatDoesNotCompileStopsWithItsLocation)
{
    EXPECT_DEATH(Regex("(unclosed", 0, "VarnoletCore/Example", 17), "VarnoletCore/Example:17");
}

} // namespace

// Code that decides a match without the engine reads `\s` and `\w` as ICU does, with and without case
// folding, at every code point (unpaired surrogates among them, each kept apart by a «!»).
TEST(PatternClasses, AgreeWithTheEngineAtEveryCodePoint)
{
    UString everyCodePoint;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        everyCodePoint.append(c).append(u'!');
    }
    for (const uint32_t flags : {0u, uint32_t(UREGEX_CASE_INSENSITIVE)}) {
        for (const auto& [pattern, inClass] :
             {std::pair{"\\s", &isPatternSpace}, {"\\w", &isPatternWordCharacter}}) {
            const Regex single(pattern, flags, "RegexTest", __LINE__, 10000000);
            std::vector<UChar32> found;
            for (const Match& m : single.allMatches(everyCodePoint)) {
                found.push_back(everyCodePoint.char32At(m.range.start));
            }
            std::vector<UChar32> expected;
            for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
                if (inClass(c)) {
                    expected.push_back(c);
                }
            }
            EXPECT_GT(expected.size(), 20u) << pattern;
            EXPECT_EQ(found, expected) << pattern << " flags " << flags;
        }
    }
}
