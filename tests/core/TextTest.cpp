/*
 * Unit tests for the text helpers: counting and cutting UTF-8 strings by extended grapheme
 * clusters, root-locale case mapping and trimming, per-cluster character properties, line ranges
 * found by a scan and by LineIndex, trim sets, cluster walking, and UTF-8 well-formedness
 * scanning. Each parameterized suite pairs a case struct with a TEST_P and an
 * INSTANTIATE_TEST_SUITE_P whose lambda turns the case's name into the test's suffix, so names
 * must be unique and valid identifiers. Offsets in the UString tests count UTF-16 code units, so a
 * character outside the basic plane takes two.
 */
#include <VarnoletCore/Text.h>

#include "Unicode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VarnoletCore;
using namespace VarnoletCore::detail;

namespace {

// One expectation for Text::count: a UTF-8 input and the number of clusters it should report.
struct CountCase {
    const char* name;
    const char* text;
    std::size_t clusters;
};

class TextCount : public testing::TestWithParam<CountCase> {};

TEST_P(TextCount, CountsExtendedGraphemeClusters)
{
    EXPECT_EQ(Text::count(GetParam().text), GetParam().clusters);
}

// CrLfIsOne gives three because CR LF joins into one cluster between a and b. In InvalidUtf8 the
// bad byte still counts as one cluster of its own, giving three with a and b. That literal is
// split before "b" because a hex escape would otherwise take the following hex digit into the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextCount,
    testing::Values(CountCase{"Empty", "", 0}, CountCase{"Ascii", "abc123", 6},
                    CountCase{"CombiningAccent", "e\xCC\x81te", 3}, // e + U+0301, t, e
                    CountCase{"CrLfIsOne", "a\r\nb", 3},
                    CountCase{"FamilyEmoji",
                              "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
                    CountCase{"Flag", "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAE!", 2}, // regional indicators S I
                    CountCase{"Hangul", "\xED\x95\x9C\xEA\xB5\xAD", 2},
                    CountCase{"InvalidUtf8",
                              "a\xFF"
                              "b",
                              3}),
    [](const auto& info) { return info.param.name; });

// prefix counts clusters, not bytes: one cluster keeps the whole flag, both indicators, and three
// keeps the flag plus "ab". A count past the end returns the whole string and zero returns it
// empty, with nothing appended.
TEST(Text, PrefixCutsWholeClustersWithoutEllipsis)
{
    // Split literal: "abc" are hex digits and would otherwise extend the last escape.
    const std::string flagThenText = "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAE"
                                     "abc";
    EXPECT_EQ(Text::prefix(flagThenText, 1), "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAE");
    EXPECT_EQ(Text::prefix(flagThenText, 3), "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAE"
                                             "ab");
    // The combining accent stays with its base letter, so one cluster here is three bytes.
    EXPECT_EQ(Text::prefix("e\xCC\x81x", 1), "e\xCC\x81");
    EXPECT_EQ(Text::prefix("short", 100), "short");
    EXPECT_EQ(Text::prefix("abc", 0), "");
}

TEST(Text, CaseMappingUsesTheRootLocale)
{
    // The root locale has no Turkish rules, so case mapping can change the byte length in both
    // directions.
    EXPECT_EQ(Text::lowercased("ÀBC İ"), "àbc i\xCC\x87"); // no Turkish dotless rules
    // Uppercasing the sharp s expands one letter into two, so the result is longer than the input.
    EXPECT_EQ(Text::uppercased("straße"), "STRASSE");
    // trimmed strips leading and trailing spacing and line breaks, ASCII or not, but keeps the
    // inner space.
    EXPECT_EQ(Text::trimmed(" \t\r\n\xC2\xA0x y\xE2\x80\xA8"), "x y");
}

// Expected answers of the five property predicates for the first cluster of text.
struct CharCase {
    const char* name;
    const char16_t* text;
    bool letter, number, whitespace, upper, lower;
};

class CharacterTests : public testing::TestWithParam<CharCase> {};

TEST_P(CharacterTests, FollowTheUnicodePropertiesOfTheCluster)
{
    const UString text(GetParam().text);
    // The case predicates take the cluster's explicit end while the others take only its start, so
    // a combining mark after a capital still leaves the cluster uppercase.
    const int32_t end = clusterEnd(text, 0);
    EXPECT_EQ(isLetter(text, 0), GetParam().letter);
    EXPECT_EQ(isNumber(text, 0), GetParam().number);
    EXPECT_EQ(isWhitespace(text, 0), GetParam().whitespace);
    EXPECT_EQ(isUppercase(text, 0, end), GetParam().upper);
    EXPECT_EQ(isLowercase(text, 0, end), GetParam().lower);
}

// Non-ASCII digits and superscripts count as numbers, a Han ideograph is a letter with no case,
// and a titlecase letter is neither upper nor lower.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterTests,
    testing::Values(CharCase{"UpperA", u"A", true, false, false, true, false},
                    CharCase{"LowerA", u"a", true, false, false, false, true},
                    CharCase{"Digit", u"7", false, true, false, false, false},
                    CharCase{"Superscript", u"\u00B2", false, true, false, false, false},
                    CharCase{"ArabicIndic", u"\u0663", false, true, false, false, false},
                    CharCase{"Han", u"\u9A8C", true, false, false, false, false},
                    CharCase{"NoBreakSpace", u"\u00A0", false, false, true, false, false},
                    CharCase{"UpperWithCombining", u"E\u0301", true, false, false, true, false},
                    CharCase{"Titlecase", u"\u01C5", true, false, false, false, false}),
    [](const auto& info) { return info.param.name; });

// range is the queried span in UTF-16 units; line is the expected half-open span of the line or
// lines holding it, terminator included.
struct LineCase {
    const char* name;
    const char16_t* text;
    Range range;
    Range line;
};

class LineModel : public testing::TestWithParam<LineCase> {};

TEST_P(LineModel, FindsTheLineHoldingARange)
{
    EXPECT_EQ(lineRange(UString(GetParam().text), GetParam().range), GetParam().line);
}

// Every break kind ends a line: LF, CR LF with both units kept in the line, lone CR, line
// separator and next line. A range spanning lines widens to cover all of them, an empty range
// after a final terminator gives the empty last line, and a range ending just after a terminator
// stays on that line.
INSTANTIATE_TEST_SUITE_P(Cases, LineModel,
                         testing::Values(LineCase{"SingleLine", u"abc", {1, 2}, {0, 3}},
                                         LineCase{"SecondLineLf", u"ab\ncd\nef", {3, 4}, {3, 6}},
                                         LineCase{
                                             "CrLfTerminatorIncluded", u"ab\r\ncd\r\nef", {4, 5}, {4, 8}},
                                         LineCase{"LoneCr", u"ab\rcd", {3, 3}, {3, 5}},
                                         LineCase{"LineSeparator", u"ab\u2028cd", {0, 1}, {0, 3}},
                                         LineCase{"NextLine", u"ab\u0085cd", {3, 4}, {3, 5}},
                                         LineCase{"SpanningTwoLines", u"ab\ncd\nef", {1, 4}, {0, 6}},
                                         LineCase{"EmptyRangeAtEnd", u"ab\n", {3, 3}, {3, 3}},
                                         LineCase{"RangeEndingAtTerminator", u"ab\ncd", {0, 3}, {0, 3}}),
                         [](const auto& info) { return info.param.name; });

// The index answers as the scan does.
TEST_P(LineModel, IndexFindsTheSameLine)
{
    // Runs every LineModel case again so the scan and the index are checked on the same inputs.
    const UString text(GetParam().text);
    EXPECT_EQ(LineIndex(text).lineHolding(GetParam().range), GetParam().line);
}

TEST(LineIndex, KnowsBlankLinesAndTheirNeighbours)
{
    // Lines as offsets: "ab\r\n" 0 to 4, " \r\n" 4 to 7, the separator 7 to 8, "cd\n" 8 to 11, and
    // the empty line at 11.
    const UString text(u"ab\r\n \r\n\u2028cd\n");
    const LineIndex lines(text);
    ASSERT_EQ(lines.count(), 5);   // "ab\r\n", " \r\n", "\u2028", "cd\n" and the empty line at the end
    EXPECT_EQ(lines.lineOf(3), 0); // inside CR LF: the line that pair ends
    EXPECT_EQ(lines.line(1), (Range{4, 7}));
    EXPECT_TRUE(lines.isBlank(1));
    EXPECT_TRUE(lines.isBlank(2));
    EXPECT_FALSE(lines.isBlank(3));
    EXPECT_EQ(lines.nonBlankAtOrBefore(2), 0);
    EXPECT_EQ(lines.nonBlankAtOrAfter(1), 3);
    EXPECT_EQ(lines.nonBlankAtOrAfter(4), -1);
    EXPECT_EQ(lines.lineOf(text.length()), 4);
}

TEST(LineModel, BlankLinesHoldOnlySpacingAndBreaks)
{
    // Offsets: 'a' 0, LF 1, the four spacing characters 2 to 5, CR LF 6 and 7, the zero-width
    // space 8, 'x' 9.
    const UString text(u"a\n \t\u00A0\u3000\r\n\u200Bx");
    EXPECT_TRUE(isBlank(text, {2, 8}));
    EXPECT_FALSE(isBlank(text, {2, 9})); // zero-width space is not white space
    EXPECT_FALSE(isBlank(text, {0, 2}));
}

TEST(Trim, EachSetTrimsItsOwnCharacters)
{
    // Leading space, tab and no-break space, then "(abc).", then a newline.
    const UString text(u" \t\u00A0(abc).\n");
    EXPECT_EQ(trimmed(text, TrimSet::WhitespaceAndNewlines), UString(u"(abc)."));
    EXPECT_EQ(trimmed(text, TrimSet::WhitespaceNewlinesAndPunctuation), UString(u"abc"));
    // Only the ASCII space and tab go, so the no-break space and the newline stay.
    EXPECT_EQ(trimmed(text, TrimSet::SpacesAndTabs), UString(u"\u00A0(abc).\n"));
    // Blanks takes all spacing, no-break included, but keeps the trailing newline.
    EXPECT_EQ(trimmed(text, TrimSet::Blanks), UString(u"(abc).\n"));
    // The emoji is a surrogate pair and is not trimmed as punctuation; only the trailing space
    // goes.
    EXPECT_EQ(trimmed(UString(u"\U0001F600 "), TrimSet::WhitespaceNewlinesAndPunctuation),
              UString(u"\U0001F600"));
}

TEST(Clusters, WalkForwardAndBackwardByWholeClusters)
{
    // Cluster offsets: 'a' 0 to 1, flag 1 to 5 (two surrogate pairs), 'b' 5 to 6, e with accent 6
    // to 8, 'c' 8 to 9.
    const UString text(u"a\U0001F1F8\U0001F1EEbe\u0301c");
    EXPECT_EQ(advanceClusters(text, 0, 2), 5);
    // Counts past either end clamp to the length going forward and to 0 going back.
    EXPECT_EQ(advanceClusters(text, 0, 99), text.length());
    EXPECT_EQ(retreatClusters(text, text.length(), 2), 6); // "é" and "c"
    EXPECT_EQ(retreatClusters(text, 5, 99), 0);
    // From 1 to 8 the clusters are the flag, 'b' and the accented e.
    EXPECT_EQ(clusterCount(text, 1, 8), 3);
}

TEST(Clusters, ForEachVisitsWholeClustersOfTheRangeAndCanStop)
{
    const UString text(u"a\U0001F1F8\U0001F1EEbe\u0301c");
    std::vector<Range> seen;
    // The callback gets each cluster's start and end; returning true continues the walk.
    forEachCluster(text, {1, text.length()}, [&](int32_t start, int32_t end) {
        seen.push_back({start, end});
        return true;
    });
    EXPECT_EQ(seen, (std::vector<Range>{{1, 5}, {5, 6}, {6, 8}, {8, 9}}));
    seen.clear();
    // Returning false after the second cluster stops the walk, so {5, 6} never arrives though it
    // lies inside {0, 6}.
    forEachCluster(text, {0, 6}, [&](int32_t start, int32_t end) {
        seen.push_back({start, end});
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<Range>{{0, 1}, {1, 5}}));
    // An empty range must never call the callback.
    forEachCluster(text, {3, 3}, [](int32_t, int32_t) {
        ADD_FAILURE() << "an empty range has no clusters";
        return true;
    });
}

// valid is the byte length of the well-formed prefix; cutSequence says whether the bytes after it
// are only the start of a sequence that the input ends too soon to finish.
struct Utf8Case {
    const char* name;
    std::string bytes;
    size_t valid;
    bool cutSequence;
};

class Utf8Scanning : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Scanning, FindsTheWellFormedPrefix)
{
    const Utf8Case& c = GetParam();
    const Utf8Scan scan = scanUtf8(c.bytes);
    EXPECT_EQ(scan.valid, c.valid);
    EXPECT_EQ(scan.cutSequence, c.cutSequence);
    // isValidUtf8 is true only when the whole input is the valid prefix, so a cut sequence counts
    // as invalid.
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid == c.bytes.size());
}

// Overlong forms, surrogates, values above the Unicode range, stray continuation bytes and bad
// lead bytes stop the prefix with cutSequence false; only a legal but unfinished sequence at the
// very end sets it. CutButAlreadyInvalid also ends early, yet its bytes already cannot begin a
// legal sequence, so it is an error, not a cut.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Scanning,
                         testing::Values(Utf8Case{"Ascii", "abc", 3, false}, Utf8Case{"Empty", "", 0, false},
                                         Utf8Case{"AllLengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", 9,
                                                  false},
                                         Utf8Case{"OverlongTwoBytes", "a\xC0\xAF", 1, false},
                                         Utf8Case{"OverlongThreeBytes", "a\xE0\x80\xAF", 1, false},
                                         Utf8Case{"Surrogate", "a\xED\xA0\x80", 1, false},
                                         Utf8Case{"AboveUnicode", "a\xF4\x90\x80\x80", 1, false},
                                         Utf8Case{"LoneContinuation", "a\xA0", 1, false},
                                         Utf8Case{"CutTwoOfThree", "ab\xE2\x82", 2, true},
                                         Utf8Case{"CutLeadOnly", "ab\xF0", 2, true},
                                         Utf8Case{"CutThreeOfFour", "\xF0\x9F\x94", 0, true},
                                         Utf8Case{"CutButAlreadyInvalid", "a\xE0\x80", 1, false},
                                         Utf8Case{"InvalidBeforeEnd",
                                                  "a\xFF"
                                                  "b",
                                                  1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
