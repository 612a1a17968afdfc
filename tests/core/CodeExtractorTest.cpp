/*
 * Exercises the one-time-code extractor through gtest tables. It covers the public readings code,
 * validity, originDomain, service and hasCodeContext, and checks the detail helpers behind them
 * (clean, introduced, withoutAddresses, alone-on-line and line walking, stem prefilters) against
 * plain reference searches. Hostile and long-text tests run readings under a
 * CodeExtractor::MessageBudget, which installs a per-thread SearchBudget that every search draws
 * on while it lives; they expect the answer an ordinary reading gives. The narrowed-search tests
 * compare prefiltered readings with readings made while a WholeTextSearches object lives, over
 * thousands of pseudo-random mixes of pieces and over small hostile shapes. Each parameterised
 * suite names its cases after the row's name field.
 */
#include <VarnoletCore/CodeExtractor.h>

#include "CodeExtractorDetail.h"
#include "LongTexts.h"
#include "Stems.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace VarnoletCore;
using namespace VarnoletCore::CodeExtractorDetail;

namespace VarnoletCore::detail {

// gtest finds PrintTo by argument-dependent lookup, so this overload is declared in
// VarnoletCore::detail. A failing comparison then shows a range as a half-open interval such as
// "[3, 7)" instead of raw bytes.
void PrintTo(const Range& range, std::ostream* os)
{
    *os << "[" << range.start << ", " << range.end << ")";
}

} // namespace VarnoletCore::detail

namespace {

// Rows name themselves; `nullptr` stands for "nothing".
std::optional<std::string> optional(const char* text)
{
    // A null pointer becomes std::nullopt while "" stays an engaged empty string. A row can thus
    // say "no answer" apart from "an empty answer" and compare directly with an optional result.
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// Converts a row's name for gtest's case-name generator. gtest accepts only letters, digits and
// underscores there and needs names unique within a suite, so every row name must keep to that.
std::string named(const char* name)
{
    return name;
}

// --- code(...) --------------------------------------------------------------------------------

struct CodeCase {
    // Row name; it becomes the gtest case name.
    const char* name;
    // UTF-8 message text given to CodeExtractor::code.
    const char* text;
    // Expected code, or nullptr when no code may be found.
    const char* code;
};

// Carries only the row type; the test reads its row through GetParam().
class Code : public testing::TestWithParam<CodeCase> {};

TEST_P(Code, FindsTheOneTimeCode)
{
    // Streaming the text into the failure message shows which input failed, since several rows
    // differ by a single character.
    EXPECT_EQ(CodeExtractor::code(GetParam().text), optional(GetParam().code)) << GetParam().text;
}

// "Your code is 123456 or 654321" expects 123456: of two equal candidates the earlier is kept. An
// origin line yields its code without any keyword, but only the first such line counts and its
// code must hold a digit. Split groups such as "1234 5678" and "123-456" are joined, while pairs
// like "12 34 56" and an eleven-digit run are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Code,
    testing::Values(
        CodeCase{"Plain", "Your verification code is 123456", "123456"},
        CodeCase{"OriginLineNeedsNoKeyword", "@shop.example #123456", "123456"},
        CodeCase{"OriginLineKeepsCase", "Welcome\n@Shop.Example #Ab12cd", "Ab12cd"},
        CodeCase{"OriginLineWithoutDigitIsNoCode", "@shop.example #abc", nullptr},
        CodeCase{"OnlyTheFirstOriginLineCounts", "@a.example #abc\n@b.example #123456", nullptr},
        CodeCase{"NoKeyword", "123456", nullptr},
        CodeCase{"OrderNumberAfterHash", "Order #123456 shipped", nullptr},
        CodeCase{"ReferenceLabelCostsFive", "Your order number: 123456. Your code is 654321", "654321"},
        CodeCase{"TieKeepsTheEarlier", "Your code is 123456 or 654321", "123456"},
        CodeCase{"FourDigitsBeforeAnOrder", "Your code is 1234. Order 5678", "1234"},
        CodeCase{"YearShapedButExplicit", "Your code is 2019", "2019"},
        CodeCase{"YearBeforeTheCode", "Hello from 2024. Your code is 5520", "5520"},
        CodeCase{"FourAndFourJoined", "code 1234 5678", "12345678"},
        CodeCase{"ThreeAndThreeJoined", "Zoom code 123-456", "123456"},
        CodeCase{"AloneBelowABlankLine", "Your login code:\n\nABCD-1234", "ABCD-1234"},
        CodeCase{"AloneBelowItsLabel", "Sign-in code\n123456", "123456"},
        CodeCase{"AloneAboveItsCodeNoun", "123456\nis your code", "123456"},
        CodeCase{"LowercaseWordChain", "Your code is apple-banana-cherry", "apple-banana-cherry"},
        CodeCase{"CapitalisedWordChain", "Your code is Apple-Banana-Cherry", nullptr},
        CodeCase{"Promotion", "Use code SAVE20 for 20% off", nullptr},
        CodeCase{"PromoCode", "Promo code 123456", nullptr}, CodeCase{"TaxCode", "Tax code 123456", nullptr},
        CodeCase{"PairsOfDigits", "Your verification code is 12 34 56", nullptr},
        CodeCase{"ElevenDigits", "Your code is 12345678901", nullptr},
        CodeCase{"ShoutedButIntroduced", "YOUR CODE IS ABCDEF", "ABCDEF"},
        CodeCase{"CapitalsInQuietText", "Your login code ABCDEF today", "ABCDEF"},
        CodeCase{"ShoutedWordFollowedByWord", "YOUR LOGIN CODE ABCDEF TODAY", nullptr},
        CodeCase{"ShoutedWordBeforeFullStop", "YOUR LOGIN CODE ABCDEF.", "ABCDEF"},
        CodeCase{"ShoutedSentence", "ABCDEF IS YOUR CODE", nullptr},
        CodeCase{"HanBeforeDigits", "验证码123456", "123456"},
        // The Spanish label counts with or without its accent, as the keyword does.
        CodeCase{"SpanishLabel", "Introduce el código GW7C para confirmar", "GW7C"},
        CodeCase{"SpanishLabelWithoutAccent", "Introduce el codigo GW7C para confirmar", "GW7C"},
        CodeCase{"SuperscriptDigits", "Your code is ¹²³⁴⁵⁶", nullptr}, CodeCase{"Empty", "", nullptr},
        CodeCase{"NoBreakSpaceJoinsNothing",
                 "Your code is\xC2\xA0"
                 "123456",
                 "123456"},
        CodeCase{"BidiMarkInsideTheNumberRemoved",
                 "Your code is 482\xE2\x80\x8E"
                 "913",
                 "482913"},
        CodeCase{"DigitsInAddressesAreNoCandidates",
                 "Your code is 482913. Mail a5551234@example.test or see https://example.test/998877",
                 "482913"},
        CodeCase{"PinBesideBookingNumber", "Booking number: 12345678. Your PIN: 4321", nullptr},
        CodeCase{"PinWithoutBooking", "Your PIN: 4321", "4321"},
        // The 40-character window before the candidate starts at «code:»; read as a text of its own,
        // nothing precedes that label, so the «postal » outside the window does not count.
        CodeCase{"WindowIsATextOfItsOwn", "Sign in\nxx postal code:                                   4821",
                 "4821"}),
    [](const auto& info) { return named(info.param.name); });

// The shouting test reads the rest of the candidate's line; every line end must end it, so the same
// message gives the same code whatever its line ends are.
struct LineEndCase {
    // Row name for the gtest case.
    const char* name;
    // UTF-8 bytes placed between the shouted code line and the next shouted line.
    const char* lineEnd;
};

// Fixture for the line-end rows; it only carries the row type.
class ShoutedLineEnd : public testing::TestWithParam<LineEndCase> {};

TEST_P(ShoutedLineEnd, EndsTheRestOfTheLine)
{
    // Without a recognised line end, "THANK" would follow ABCDEF on its line and the candidate
    // would be refused, as in the ShoutedWordFollowedByWord row. With one, the line stops after
    // ABCDEF, as in ShoutedWordBeforeFullStop, and the code is found.
    const std::string text = std::string("YOUR LOGIN CODE ABCDEF") + GetParam().lineEnd + "THANK YOU";
    EXPECT_EQ(CodeExtractor::code(text), "ABCDEF");
}

// The multi-byte rows check terminators beyond LF and CR. SpacesThenCrLf checks that spaces before
// a line end do not count as a following word.
INSTANTIATE_TEST_SUITE_P(Cases, ShoutedLineEnd,
                         testing::Values(LineEndCase{"LineFeed", "\n"}, LineEndCase{"CrLf", "\r\n"},
                                         LineEndCase{"CarriageReturn", "\r"},
                                         LineEndCase{"NextLine", "\xC2\x85"},
                                         LineEndCase{"LineSeparator", "\xE2\x80\xA8"},
                                         LineEndCase{"ParagraphSeparator", "\xE2\x80\xA9"},
                                         LineEndCase{"SpacesThenCrLf", "  \r\n"}),
                         [](const auto& info) { return named(info.param.name); });

struct RestOfLineCase {
    const char* name;
    // UTF-16 text that follows a candidate.
    const char16_t* after;
    // Expected result: true only when the first non-space character is a letter and no line end
    // comes before it.
    bool letter;
};

class RestOfLine : public testing::TestWithParam<RestOfLineCase> {};

TEST_P(RestOfLine, GoesOnWithALetterOnlyBeforeTheLineEnds)
{
    const UString text(GetParam().after);
    // The range spans the whole string, so each row's text is judged in full as the rest of a
    // line. A form feed counts as spacing, not a line end, so "\fTODAY" gives true, while a digit
    // first gives false.
    EXPECT_EQ(lineGoesOnWithLetter(text, {0, text.length()}), GetParam().letter);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestOfLine,
                         testing::Values(RestOfLineCase{"Word", u" TODAY", true},
                                         RestOfLineCase{"FullStop", u".", false},
                                         RestOfLineCase{"Nothing", u"", false},
                                         RestOfLineCase{"OnlySpaces", u" \t ", false},
                                         RestOfLineCase{"LineFeedFirst", u"\nTODAY", false},
                                         RestOfLineCase{"CrLfFirst", u" \r\nTODAY", false},
                                         RestOfLineCase{"FormFeedIsOnlySpace", u"\fTODAY", true},
                                         RestOfLineCase{"DigitFirst", u" 12 TODAY", false}),
                         [](const auto& info) { return named(info.param.name); });

// --- Hostile text -----------------------------------------------------------------------------

constexpr size_t kHostileSize = 256 * 1024;

// Texts that drive a pattern into super-linear backtracking, or pile up candidates on one line. The
// call must come back, with the answer an ordinary reading of the message gives.
TEST(HostileText, LongTokenWithAtSignStillYieldsTheCode)
{
    // A quarter-megabyte run of non-space letters ending in an at sign makes a pattern like
    // "\S+@\S+" retry from every start of the run. Each try scans toward the at sign and finds
    // nothing after it.
    const std::string token = std::string(kHostileSize, 'a') + "@";
    // The code sits before the token here and after it in the next call, so the answer must not
    // depend on where the heavy part lies.
    EXPECT_EQ(CodeExtractor::code("Your code is 123456 " + token), "123456");
    // The searches that the token drives into backtracking give up within their limits, which grow
    // with the text: what follows the token is still read.
    EXPECT_EQ(CodeExtractor::code(token + " Your code is 123456"), "123456");
    // The token alone holds no keyword, duration or name, so each reading must come back with
    // nothing rather than with a piece of the token.
    EXPECT_EQ(CodeExtractor::code(token), std::nullopt);
    EXPECT_EQ(CodeExtractor::service(token), std::nullopt);
    EXPECT_EQ(CodeExtractor::validity(token), std::nullopt);
}

// A search that finds its match only after much work, within its own limit (the extractor's own
// searches no longer need such work on any shape known): what spends a budget sized for a short text.
const VarnoletCore::detail::Regex& slowSearch()
{
    // Built once on first use and shared by both budget tests. The last argument is this pattern's
    // own limit, which the budget test shows is enough to find the match when no message budget is
    // running.
    static const VarnoletCore::detail::Regex emails("\\S+@\\S+\\.\\w+", 0, "CodeExtractorTest", __LINE__,
                                                    100000);
    return emails;
}
const VarnoletCore::detail::UString& slowText()
{
    static const VarnoletCore::detail::UString text =
        VarnoletCore::detail::UString(std::u16string(6000, u'a').c_str()) +
        VarnoletCore::detail::UString(u" x@y.zz");
    return text;
}

// A running MessageBudget is what every search draws on while it lives: a budget sized for a short
// text is spent by a search that needs much work, and what follows is found by quick searches, which a
// spent budget still lets run.
TEST(HostileText, CallsDrawOnTheRunningMessageBudget)
{
    using VarnoletCore::detail::SearchBudget;
    const auto& emails = slowSearch();
    const auto& slow = slowText();
    {
        // The budget is sized from this short text, so it is small; while it lives,
        // SearchBudget::current() points at it.
        const CodeExtractor::MessageBudget budget("Your code is 123456");
        ASSERT_TRUE(SearchBudget::current());
        EXPECT_EQ(CodeExtractor::code("Your code is 123456"), "123456");
        // Reading a plain message costs little, so the budget stays unspent after a whole code
        // reading.
        EXPECT_FALSE(SearchBudget::current()->spent()); // the reading of the message leaves it unspent
        // The slow search runs into the small budget, gives up and reports no match, leaving the
        // budget spent.
        EXPECT_FALSE(emails.matches(slow));
        EXPECT_TRUE(SearchBudget::current()->spent());
        // A spent budget still lets quick searches run, so a later plain message is still read in
        // full.
        EXPECT_EQ(CodeExtractor::code("Your code is 654321"), "654321"); // a quick search still runs
    }
    // Leaving the scope ends the MessageBudget, and the thread has no budget again. The same
    // search then runs under its own limit alone and finds the address.
    EXPECT_EQ(SearchBudget::current(), nullptr);
    EXPECT_TRUE(emails.matches(slow));
}

// Readings run on worker threads, several at once: a budget is its own thread's alone. A reading on
// another thread starts with no budget, spends only its own, and leaves this thread's as it was,
// also while this one is spent.
TEST(HostileText, EachThreadReadsUnderItsOwnBudget)
{
    using VarnoletCore::detail::SearchBudget;
    // This thread's budget is spent first, so the other thread's reading is tested while this one
    // is spent.
    const CodeExtractor::MessageBudget budget("Your code is 123456");
    const SearchBudget* const mine = SearchBudget::current();
    ASSERT_TRUE(mine);
    EXPECT_FALSE(slowSearch().matches(slowText()));
    ASSERT_TRUE(mine->spent());
    // Kept to show afterwards that the worker thread drew nothing from this budget.
    const int32_t left = mine->remaining();

    const SearchBudget* before = mine;
    const SearchBudget* during = nullptr;
    std::optional<std::string> found;
    bool spentThere = false;
    // The lambda captures by reference. join() returns before any captured value is read, so the
    // checks below see the worker's writes.
    std::thread([&] {
        // Read before the worker makes its own budget: a fresh thread must start with none.
        before = SearchBudget::current();
        const CodeExtractor::MessageBudget own("Your code is 654321");
        during = SearchBudget::current();
        found = CodeExtractor::code("Your code is 654321");
        // Records that the slow search either found its match or spent the worker's own budget.
        spentThere = slowSearch().matches(slowText()) || SearchBudget::current()->spent();
    }).join();
    // The worker saw no budget at first, made one distinct from this thread's, and read its own
    // code. Afterwards this thread's pointer and remaining amount must be as they were.
    EXPECT_EQ(before, nullptr);
    EXPECT_NE(during, nullptr);
    EXPECT_NE(during, mine);
    EXPECT_EQ(found, "654321");
    EXPECT_TRUE(spentThere);
    EXPECT_EQ(SearchBudget::current(), mine);
    EXPECT_EQ(mine->remaining(), left);
}

TEST(HostileText, LongWordStillYieldsTheCode)
{
    // A 256 KiB run of one letter with no space, a single word that any word-by-word scan must
    // cross.
    const std::string word(kHostileSize, 'k');
    EXPECT_EQ(CodeExtractor::code("Your code is 123456 " + word), "123456");
    // The run holds no keyword, so hasCodeContext must return false after scanning all of it.
    EXPECT_FALSE(CodeExtractor::hasCodeContext(word));
}

TEST(HostileText, ManyCandidatesOnOneLineKeepTheFirstBest)
{
    // Each 14-character repetition "code: 48213 x " is an equally introduced candidate. 18725
    // repetitions make 262150 characters, the first count at or above 256 KiB.
    std::string line;
    while (line.size() < kHostileSize) {
        line += "code: 48213 x ";
    }
    // Of equal candidates the earliest is kept, so the answer is the first 48213.
    EXPECT_EQ(CodeExtractor::code(line), "48213");

    // Each 16-character repetition holds two candidates after a colon but no keyword; 16384
    // repetitions fill exactly 256 KiB.
    std::string quiet;
    while (quiet.size() < kHostileSize) {
        quiet += "x: 4821 x: AB12 ";
    }
    // A colon introduces a candidate only with a keyword between the line start and the candidate,
    // so a keyword on the following line gives no code.
    EXPECT_EQ(CodeExtractor::code(quiet + "\ncode"), std::nullopt); // the keyword is on another line
    // With "code " at the line start, every candidate's prefix holds the keyword. The earliest
    // candidate, 4821, wins over AB12.
    EXPECT_EQ(CodeExtractor::code("code " + quiet), "4821");
}

TEST(HostileText, LongRunsOfBlankLinesAndPunctuation)
{
    // There are 128 KiB of line feeds between the label and the code. Blank lines are passed over
    // when looking for the label above a lone candidate, as in the AloneBelowABlankLine row.
    const std::string blanks(kHostileSize / 2, '\n');
    EXPECT_EQ(CodeExtractor::code("Your login code:" + blanks + "ABCD-1234"), "ABCD-1234");
    // Two 128 KiB runs of exclamation marks enclose 2000 repetitions of " code 4821 x", which is
    // 24000 characters. The first 4821 must still be found.
    const std::string bangs(kHostileSize / 2, '!');
    std::string middle;
    for (int i = 0; i < 2000; ++i) {
        middle += " code 4821 x";
    }
    EXPECT_EQ(CodeExtractor::code(bangs + middle + bangs), "4821");
}

// --- Long text -------------------------------------------------------------------------------

// What one message's reading finds: everything the model asks of a text, under one shared budget.
struct Reading {
    // Each field holds one CodeExtractor reading of the same message.
    std::optional<std::string> code;
    bool context = false;
    std::optional<double> validity;
    std::optional<std::string> service;
    std::optional<std::string> origin;

    // The defaulted comparison lets one EXPECT_EQ compare two whole readings, as the
    // narrowed-search test does.
    bool operator==(const Reading&) const = default;
};

// "-" and -1 stand for an absent value in failure messages.
void PrintTo(const Reading& reading, std::ostream* os)
{
    *os << "{code " << reading.code.value_or("-") << ", context " << reading.context << ", validity "
        << reading.validity.value_or(-1) << ", service " << reading.service.value_or("-") << ", origin "
        << reading.origin.value_or("-") << "}";
}

// One MessageBudget covers all five readings, so they share the budget sized from this text. A
// braced list evaluates its elements left to right, so they run in the listed order.
Reading readUnderOneBudget(const std::string& text)
{
    const CodeExtractor::MessageBudget budget(text);
    return Reading{CodeExtractor::code(text), CodeExtractor::hasCodeContext(text),
                   CodeExtractor::validity(text), CodeExtractor::service(text),
                   CodeExtractor::originDomain(text)};
}

constexpr size_t KiB = 1024;

// Row for long-text readings; absent validity, service and origin default to nothing.
struct LongCase {
    const char* name;
    // A builder rather than the text itself, so a quarter-megabyte text is made only when its case
    // runs.
    std::function<std::string()> text;
    const char* code;
    bool context;
    std::optional<double> validity = std::nullopt;
    const char* service = nullptr;
    const char* origin = nullptr;
};

// Prints only the name; without this overload gtest would dump the row's bytes, std::function
// included, in failure messages.
void PrintTo(const LongCase& row, std::ostream* os)
{
    *os << row.name;
}

// Ordinary text of any length up to the fetch limit, with the facts at its very end, is read in full:
// the answers are those of the short text alone.
class OrdinaryLongText : public testing::TestWithParam<LongCase> {};

TEST_P(OrdinaryLongText, IsReadToItsEnd)
{
    const std::string text = GetParam().text();
    // Ordinary long texts must stay within the fetch limit; the hostile cases below use exactly
    // that limit.
    ASSERT_LE(text.size(), LongTexts::kFetchLimit);
    const Reading reading = readUnderOneBudget(text);
    EXPECT_EQ(reading.code, optional(GetParam().code));
    EXPECT_EQ(reading.context, GetParam().context);
    EXPECT_EQ(reading.validity, GetParam().validity);
    EXPECT_EQ(reading.service, optional(GetParam().service));
    EXPECT_EQ(reading.origin, optional(GetParam().origin));
}

// The leading line feed puts the code sentence on a line of its own after the filler.
const std::string kCodeLine = "\nYour code is 482913.";

// A minute counts 60 seconds, so "10 minutes" gives validity 600. Keyword-only endings give
// context without a code. The origin-line ending gives its code and domain with no context, since
// an origin line needs no keyword.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrdinaryLongText,
    testing::Values(
        LongCase{"Prose8KiB", [] { return LongTexts::prose(8 * KiB, kCodeLine); }, "482913", true},
        LongCase{"Prose64KiB", [] { return LongTexts::prose(64 * KiB, kCodeLine); }, "482913", true},
        LongCase{"Prose100KB", [] { return LongTexts::prose(100000, kCodeLine); }, "482913", true},
        LongCase{"Prose256KiB", [] { return LongTexts::prose(256 * KiB, kCodeLine); }, "482913", true},
        LongCase{"ProseThenKeyword100KB", [] { return LongTexts::prose(100000, " code"); }, nullptr, true},
        LongCase{"ProseThenKeyword256KiB", [] { return LongTexts::prose(256 * KiB, " code"); }, nullptr,
                 true},
        LongCase{"ProseAlone256KiB", [] { return LongTexts::prose(256 * KiB); }, nullptr, false},
        LongCase{
            "ProseThenValidity256KiB",
            [] { return LongTexts::prose(256 * KiB, "\nYour code is 482913. It expires in 10 minutes."); },
            "482913", true, 600},
        LongCase{"ProseThenService256KiB",
                 [] { return LongTexts::prose(256 * KiB, "\nUse 482913 to sign in to Acme Bank."); },
                 "482913", true, std::nullopt, "Acme Bank"},
        LongCase{"ProseThenOriginLine256KiB",
                 [] { return LongTexts::prose(256 * KiB, "\n\n@shop.example #482913"); }, "482913", false,
                 std::nullopt, nullptr, "shop.example"},
        LongCase{"ChineseProse256KiB",
                 [] { return LongTexts::chineseProse(256 * KiB, "\n您的验证码是482913。"); }, "482913", true},
        LongCase{"Newsletter8KiB", [] { return LongTexts::newsletter(8 * KiB, kCodeLine); }, "482913", true},
        LongCase{"Newsletter115KB", [] { return LongTexts::newsletter(115000, kCodeLine); }, "482913", true},
        LongCase{"Newsletter256KiB", [] { return LongTexts::newsletter(256 * KiB, kCodeLine); }, "482913",
                 true},
        LongCase{"KeywordRepeated8KiB",
                 [] { return LongTexts::keywordRepeated(8 * KiB, "verification ", "123456"); }, "123456",
                 true},
        LongCase{"KeywordRepeated256KiB",
                 [] { return LongTexts::keywordRepeated(256 * KiB, "verification ", "123456"); }, "123456",
                 true},
        LongCase{"CodeLinesRepeated256KiB",
                 [] {
                     // The label line and the code line alternate, so each code stands alone below
                     // a line that introduces it.
                     return LongTexts::keywordRepeated(256 * KiB, "Sign in with the code below.\n",
                                                       "\n482913");
                 },
                 "482913", true}),
    [](const auto& info) { return named(info.param.name); });

// Row for hostile full-size texts; only the code is checked.
struct HostileCase {
    const char* name;
    std::function<std::string()> text;
    const char* code;
};

// As for LongCase, prints only the name so the builder is not dumped.
void PrintTo(const HostileCase& row, std::ostream* os)
{
    *os << row.name;
}

// Hostile shapes of the full fetch size: a token or word that drives a pattern into super-linear
// backtracking, candidates piled up on one line or repeated line after line. The reading comes back
// (its time is the benchmark's business) with the code an ordinary reading of the message gives.
class HostileLongText : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileLongText, ComesBackWithASaneAnswer)
{
    const std::string text = GetParam().text();
    // Each hostile shape is built to exactly the fetch limit; the assertion catches a builder that
    // is off by some characters.
    ASSERT_EQ(text.size(), LongTexts::kFetchLimit);
    EXPECT_EQ(readUnderOneBudget(text).code, optional(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileLongText,
    testing::Values(
        HostileCase{
            "CodeChains",
            [] { return LongTexts::repeated(LongTexts::kFetchLimit, "", "code is abc-def-ghi-jkl "); },
            "abc-def-ghi-jkl"},
        HostileCase{"CodeLines",
                    [] { return LongTexts::repeated(LongTexts::kFetchLimit, "", "Your code: 123456\n"); },
                    "123456"},
        HostileCase{
            "AtSignToken",
            [] { return LongTexts::repeated(LongTexts::kFetchLimit - 1, "Your code is 123456 ", "a") + "@"; },
            "123456"},
        HostileCase{"AtSigns",
                    [] { return LongTexts::repeated(LongTexts::kFetchLimit, "Your code is 123456 ", "a@"); },
                    "123456"},
        // a mail address, then at signs to the end of its run
        HostileCase{"AddressThenAtSigns",
                    [] {
                        // " Your code is 123456" has 20 characters, so the repeated part is
                        // kFetchLimit - 20 long and the whole text is exactly kFetchLimit.
                        return LongTexts::repeated(LongTexts::kFetchLimit - 20, "x@y.z", "@a") +
                               " Your code is 123456";
                    },
                    "123456"},
        HostileCase{"LongWord",
                    [] { return LongTexts::repeated(LongTexts::kFetchLimit, "Your code is 123456 ", "k"); },
                    "123456"},
        HostileCase{"CrowdedLine",
                    [] { return LongTexts::repeated(LongTexts::kFetchLimit, "", "code: 48213 x "); },
                    "48213"},
        HostileCase{"IntroducedCandidatesOnOneLine",
                    [] { return LongTexts::repeated(LongTexts::kFetchLimit, "code ", "x: 4821 x: AB12 "); },
                    "4821"},
        HostileCase{"BlankLines",
                    [] {
                        // "ABCD-1234" has 9 characters, so the blank lines stop 9 short of the
                        // fetch limit and the code completes it.
                        return LongTexts::repeated(LongTexts::kFetchLimit - 9, "Your login code:", "\n") +
                               "ABCD-1234";
                    },
                    "ABCD-1234"}),
    [](const auto& info) { return named(info.param.name); });

// --- introduced(...) --------------------------------------------------------------------------

// The extractor decides "introduced" from the tail of the prefix and the keyword matches of the whole
// text; this compares it with the plain reading (both patterns searched over the prefix on its own).
struct IntroducedCase {
    const char* name;
    // UTF-16 text that holds the candidate.
    const char16_t* text;
    const char16_t* candidate; // the candidate's text; the prefix runs from its line's start to it
    // Expected answer of both the extractor and the plain reading.
    bool introduced;
};

class Introduced : public testing::TestWithParam<IntroducedCase> {};

TEST_P(Introduced, AgreesWithSearchingThePrefixOnItsOwn)
{
    const UString text(GetParam().text);
    // The first occurrence of the candidate text is taken as the candidate.
    const int32_t start = text.indexOf(UString(GetParam().candidate));
    ASSERT_GE(start, 0);
    const LineIndex lines(text);
    // The prefix window opens at the start of the line that holds the candidate's first character.
    const int32_t windowStart = lines.lineHolding({start, start + 1}).start;

    // Keyword matches are gathered over the whole text, as the extractor gets them. Only those
    // inside the window may count, since a keyword on the line above or after the candidate gives
    // false.
    std::vector<Range> keywords;
    for (const auto& match : keywordPattern().allMatches(text)) {
        keywords.push_back(match.range);
    }
    EXPECT_EQ(introduced(text, windowStart, start, keywords), GetParam().introduced);

    // Plain reference: the prefix ends in a colon, an equals sign or one of these linking words,
    // followed only by white space. The \b keeps the "is" inside "this" from counting.
    static const Regex introducer(R"((?:[:=]|\b(?:is|je|ist|lautet|glasi|est|es|è|é))\s*$)",
                                  UREGEX_CASE_INSENSITIVE, "CodeExtractorTest", __LINE__);
    const UString prefix = VarnoletCore::detail::slice(text, windowStart, start);
    // Both patterns are searched over the cut prefix alone: a separator at its end and a keyword
    // anywhere in it.
    EXPECT_EQ(introducer.matches(prefix) && keywordPattern().matches(prefix), GetParam().introduced);
}

// OtpBeforeBank is false because its prefix ends in "otp " with no colon or linking word. In the
// combining-mark rows, the mark on the «a» makes "is" part of a word, so \b finds no boundary
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Introduced,
    testing::Values(IntroducedCase{"ColonAfterKeyword", u"Your code: 4821", u"4821", true},
                    IntroducedCase{"IsWord", u"Your code is 4821", u"4821", true},
                    IntroducedCase{"IsInsideAWordIsNoIsWord", u"code this 4821", u"4821", false},
                    IntroducedCase{"LautetAfterLongSpace", u"Der Code lautet          4821", u"4821", true},
                    IntroducedCase{"NoKeyword", u"Your number is 4821", u"4821", false},
                    IntroducedCase{"KeywordOnTheLineAbove", u"Your code\nnumber is 4821", u"4821", false},
                    IntroducedCase{"KeywordAfterTheCandidate", u"It is 4821, your code", u"4821", false},
                    IntroducedCase{"OtpBeforeBank", u"OTP: x otp BANK12", u"BANK12", false},
                    IntroducedCase{"CombiningMarkBeforeIsWord", u"code: a\u0301is 4821", u"4821", false},
                    // The search starts among the marks; the word boundary must still see the «a».
                    IntroducedCase{"CutAmongCombiningMarks",
                                   u"code: a\u0301\u0301\u0301\u0301\u0301\u0301\u0301is 4821", u"4821",
                                   false},
                    IntroducedCase{"KeywordAtLineStart", u"x\ncode = 4821", u"4821", true},
                    IntroducedCase{"PostalCodeIsNoKeyword", u"postal code: 4821", u"4821", false}),
    [](const auto& info) { return named(info.param.name); });

// --- validity(...) ----------------------------------------------------------------------------

struct ValidityCase {
    const char* name;
    // UTF-8 message text.
    const char* text;
    // Expected validity in seconds, or nothing.
    std::optional<double> seconds;
};

class Validity : public testing::TestWithParam<ValidityCase> {};

TEST_P(Validity, ReadsTheFirstValidityPhrase)
{
    EXPECT_EQ(CodeExtractor::validity(GetParam().text), GetParam().seconds) << GetParam().text;
}

// A phrase gives its number times its unit in seconds, so "2 hours" gives 7200. Results below 30
// seconds or above 86400 give nothing, and only the first phrase is read. A four-digit number is
// no phrase, so "valid 1000 minutes, expires in 10 minutes" reads the second phrase as 600.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validity,
    testing::Values(
        ValidityCase{"Minutes", "Your code: 123456. Valid for 5 minutes", 300},
        ValidityCase{"Hours", "Code expires in 2 hours", 7200},
        ValidityCase{"Seconds", "Expires in 90 seconds", 90},
        ValidityCase{"ShortMinutes", "expires in 15 min", 900},
        ValidityCase{"Slovenian", "Koda velja 3 ure", 10800},
        ValidityCase{"German", "Gültig 10 Minuten", 600},
        ValidityCase{"UpperBoundHolds", "Code valid for 24 Stunden", 86400},
        ValidityCase{"BelowThirtySeconds", "Expires in 20 seconds", std::nullopt},
        ValidityCase{"AboveADay", "valid 25 hours", std::nullopt},
        ValidityCase{"OnlyTheFirstPhraseCounts", "Valid 10 seconds, expires in 10 minutes", std::nullopt},
        ValidityCase{"FourDigitsAreNoPhrase", "valid 1000 minutes, expires in 10 minutes", 600},
        ValidityCase{"OtherScriptDigitsDoNotParse", "valid \xD9\xA1\xD9\xA5 minutes", std::nullopt},
        ValidityCase{"NoPhrase", "Your code is 123456", std::nullopt},
        ValidityCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return named(info.param.name); });

// --- originDomain(...) ------------------------------------------------------------------------

struct OriginCase {
    const char* name;
    const char* text;
    // Expected domain, or nullptr for none.
    const char* domain;
};

class OriginDomain : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginDomain, ReadsTheFirstOriginLine)
{
    EXPECT_EQ(CodeExtractor::originDomain(GetParam().text), optional(GetParam().domain));
}

// Domains come back lower-cased and need not be followed by a code. The at sign must start a line,
// and a single label such as localhost is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OriginDomain,
    testing::Values(OriginCase{"LowerCased", "Your code is 123456\n\n@Shop.Example #123456", "shop.example"},
                    OriginCase{"CodeNotNeeded", "@login.shop.example #", "login.shop.example"},
                    OriginCase{"FirstLineWins", "@a.example #1234\n@b.example #5678", "a.example"},
                    OriginCase{"NotAtLineStart", "see @shop.example #123456", nullptr},
                    OriginCase{"SingleLabel", "@localhost #123456", nullptr},
                    OriginCase{"Empty", "", nullptr}),
    [](const auto& info) { return named(info.param.name); });

// --- service(...) -----------------------------------------------------------------------------

struct ServiceCase {
    const char* name;
    const char* text;
    // Expected service name, or nullptr for none.
    const char* service;
};

class Service : public testing::TestWithParam<ServiceCase> {};

TEST_P(Service, NamesTheSender)
{
    EXPECT_EQ(CodeExtractor::service(GetParam().text), optional(GetParam().service)) << GetParam().text;
}

// Names come from a bracket tag, an "<#> Name:" prefix, "your Name code" or a following
// preposition. Generic words give nothing, a one-character tag gives nothing even after trimming,
// and surrounding punctuation is trimmed away.
INSTANTIATE_TEST_SUITE_P(
    Cases, Service,
    testing::Values(ServiceCase{"BracketTag", "[Acme] Your code is 123456", "Acme"},
                    ServiceCase{"CjkBracketTag", "【Acme】验证码123456", "Acme"},
                    ServiceCase{"AppHashPrefix", "<#> Acme: 123456 is your code", "Acme"},
                    ServiceCase{"IsYourNameCode", "123456 is your Acme verification code", "Acme"},
                    ServiceCase{"YourNameCode", "Your Acme code is 123456", "Acme"},
                    ServiceCase{"AfterPreposition", "Use 123456 to sign in to Acme Bank", "Acme Bank"},
                    ServiceCase{"KeywordIsGeneric", "Security: your code is 123456", nullptr},
                    ServiceCase{"EveryWordGeneric", "Verification Code: 123456", nullptr},
                    ServiceCase{"TagTooShort", "[A] code 123456", nullptr},
                    ServiceCase{"ColonNameBeforePreposition", "Your code for Acme: 123456",
                                "Your code for Acme"},
                    ServiceCase{"SingleCharacterName", "[A.] code 123456", nullptr},
                    ServiceCase{"TrimmedOfPunctuation", "[ Acme! ] code 123456", "Acme"},
                    ServiceCase{"AddressIsNoName", "Sign in to https://Acme.example now", nullptr},
                    ServiceCase{"Nothing", "123456", nullptr}),
    [](const auto& info) { return named(info.param.name); });

// --- hasCodeContext(...) ----------------------------------------------------------------------

struct ContextCase {
    const char* name;
    const char* text;
    // Whether a code keyword is expected anywhere in the text.
    bool context;
};

class HasCodeContext : public testing::TestWithParam<ContextCase> {};

TEST_P(HasCodeContext, SeesCodeKeywords)
{
    EXPECT_EQ(CodeExtractor::hasCodeContext(GetParam().text), GetParam().context);
}

// hasCodeContext reads the raw text, so "code" inside a web address still counts. The OTP-bank and
// postal-code phrases are near-keywords that do not.
INSTANTIATE_TEST_SUITE_P(Cases, HasCodeContext,
                         testing::Values(ContextCase{"English", "Your verification code", true},
                                         ContextCase{"German", "Ihr Bestätigungscode", true},
                                         ContextCase{"Japanese", "認証番号をお知らせします", true},
                                         ContextCase{"Russian", "Ваш код", true},
                                         ContextCase{"OtpBank", "OTP bank statement", false},
                                         ContextCase{"PostalCode", "Postal code 1000", false},
                                         ContextCase{"TextIsNotCleaned", "see https://code.example", true},
                                         ContextCase{"Nothing", "Lunch at noon?", false},
                                         ContextCase{"Empty", "", false}),
                         [](const auto& info) { return named(info.param.name); });

// --- Cleaning and candidate shape -------------------------------------------------------------

struct CleanCase {
    const char* name;
    const char16_t* text;
    // Expected UTF-16 text after cleaning.
    const char16_t* cleaned;
};

class Clean : public testing::TestWithParam<CleanCase> {};

TEST_P(Clean, NormalisesTheText)
{
    EXPECT_EQ(clean(UString(GetParam().text)), UString(GetParam().cleaned));
}

INSTANTIATE_TEST_SUITE_P(Cases, Clean,
                         testing::Values(CleanCase{"NoBreakSpace", u"a\u00A0b", u"a b"},
                                         CleanCase{"BidiMarks", u"\u200E1\u202B2\u2069", u"12"},
                                         CleanCase{"Url", u"go https://x.test/1 now", u"go   now"},
                                         CleanCase{"Www", u"www.x.test/1", u" "},
                                         CleanCase{"Email", u"to a1@b.test.", u"to  ."},
                                         CleanCase{"HanAndDigits", u"\u7801123\u7801", u"\u7801 123 \u7801"},
                                         CleanCase{"ThaiBeforeDigits", u"\u0E23\u0E2B\u0E31\u0E2A123",
                                                   u"\u0E23\u0E2B\u0E31\u0E2A 123"},
                                         CleanCase{"LatinUntouched", u"code123", u"code123"}),
                         [](const auto& info) { return named(info.param.name); });

// Address removal searches long runs without an at sign for web addresses alone. It must remove what
// the address pattern, searched over the whole text without a time limit, removes.
struct AddressesCase {
    const char* name;
    // Builder, so the long runs are made only when their case runs.
    std::function<UString()> text;
};

void PrintTo(const AddressesCase& row, std::ostream* os)
{
    *os << row.name;
}

// Repeats a UTF-16 piece count times, for the long runs below.
UString times(const char16_t* piece, int count)
{
    UString out;
    for (int i = 0; i < count; ++i) {
        out.append(UString(piece));
    }
    return out;
}

class WithoutAddresses : public testing::TestWithParam<AddressesCase> {};

TEST_P(WithoutAddresses, RemovesWhatTheWholePatternRemoves)
{
    // The reference pattern is given a large time limit. Replacing each match with one space
    // mirrors what cleaning does to addresses.
    static const Regex addresses(R"re(https?://\S+|www\.\S+|\S+@\S+\.\w+)re", UREGEX_CASE_INSENSITIVE,
                                 "CodeExtractorTest", __LINE__, VarnoletCore::detail::TimeLimit{1000000, 0});
    const UString text = GetParam().text();
    EXPECT_EQ(withoutAddresses(text), addresses.replaceAll(text, UString(u" ")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutAddresses,
    testing::Values(AddressesCase{"WebAddressInsideALongRun",
                                  [] {
                                      return times(u"\u4E2D\u6587", 300) +
                                             UString(u"www.shop.example/482913") + times(u"\u4E2D", 400) +
                                             UString(u" see https://x.example/1 now");
                                  }},
                    AddressesCase{"HttpAddressOpeningALongRun",
                                  [] {
                                      // Upper-case scheme: both searches ignore case, and this
                                      // address opens a 600-letter run.
                                      return UString(u"go HTTPS://x.example/") + times(u"a", 600) +
                                             UString(u" 1234");
                                  }},
                    AddressesCase{"MailAddressInsideALongRun",
                                  [] {
                                      return times(u"\u4E2D", 600) + UString(u"a1@b.example") +
                                             times(u"\u6587", 300);
                                  }},
                    AddressesCase{"AtSignEndingALongRun",
                                  [] {
                                      // The at sign closes a 300-letter run and a space follows
                                      // it, so it starts no mail address; the later addresses must
                                      // still go.
                                      return times(u"x", 300) + UString(u"@ www.a.example/2 b@c.de");
                                  }},
                    AddressesCase{"RunsOfTheLeastLengthAndOneShorter",
                                  [] {
                                      return times(u"x", 248) + UString(u"www.a.b") + UString(u" ") +
                                             times(u"y", 247) + UString(u"www.c.d") + UString(u" e@f.gh");
                                  }},
                    AddressesCase{"RunsSplitByOtherWhiteSpace",
                                  [] {
                                      // Here runs are ended by white space other than the ASCII
                                      // space, line separators included. The run search must treat
                                      // them as run ends just as the pattern's \S does.
                                      return times(u"\u4E2D", 300) + UString(u"\u3000www.a.example/3\u2028") +
                                             times(u"\u6587", 300) + UString(u"\u00A0m@n.example\u0085") +
                                             times(u"z", 300);
                                  }},
                    AddressesCase{"ManyLongRuns",
                                  [] {
                                      return times(u"\u4E2D", 300) + UString(u" mail me@x.example ") +
                                             times(u"q", 300) + UString(u"http://y.example/4 ") +
                                             times(u"\u6587", 300);
                                  }}),
    [](const auto& info) { return named(info.param.name); });

struct ShapeCase {
    const char* name;
    const char16_t* candidate;
    // Whether the candidate has a plausible alphanumeric code shape.
    bool plausible;
};

class PlausibleAlphanumeric : public testing::TestWithParam<ShapeCase> {};

TEST_P(PlausibleAlphanumeric, KnowsCodeShapes)
{
    EXPECT_EQ(plausibleAlphanumeric(UString(GetParam().candidate)), GetParam().plausible);
}

// Digits alone are no alphanumeric shape, and a single lower-case or capitalised word is none
// either. A six-letter capital word counts but a four-letter one does not. Lower-case hyphen
// chains count even with a digit group, while capitalised chains do not.
INSTANTIATE_TEST_SUITE_P(Cases, PlausibleAlphanumeric,
                         testing::Values(ShapeCase{"LowercaseChain", u"apple-banana-cherry", true},
                                         ShapeCase{"CapitalisedChain", u"Apple-Banana-Cherry", false},
                                         ShapeCase{"ChainWithDigitsIsStillAChain", u"abc-123-def", true},
                                         ShapeCase{"TwoGroups", u"ABCD-1234", true},
                                         ShapeCase{"LettersAndDigits", u"a1b2", true},
                                         ShapeCase{"DigitsOnly", u"123456", false},
                                         ShapeCase{"CapitalWord", u"ABCDEF", true},
                                         ShapeCase{"ShortCapitalWord", u"ABCD", false},
                                         ShapeCase{"LowercaseWord", u"abcdef", false},
                                         ShapeCase{"MixedCaseWord", u"Abcdef", false}),
                         [](const auto& info) { return named(info.param.name); });

// --- Line helpers -----------------------------------------------------------------------------

struct AloneCase {
    const char* name;
    const char16_t* text;
    const char16_t* candidate;
    // Whether the candidate stands alone on its line.
    bool alone;
};

class AloneOnLine : public testing::TestWithParam<AloneCase> {};

TEST_P(AloneOnLine, IgnoresSpacingAndPunctuation)
{
    const UString text(GetParam().text);
    const UString candidate(GetParam().candidate);
    const int32_t start = text.indexOf(candidate);
    ASSERT_GE(start, 0);
    // The candidate's range is its first occurrence, and the LineIndex is built from the same
    // text.
    EXPECT_EQ(aloneOnLine({start, start + candidate.length()}, LineIndex(text)), GetParam().alone);
}

// Spacing and punctuation such as «», a full stop or a CR LF may surround a lone candidate, but a
// dollar sign may not. A candidate that is the whole text is alone, while "(12)" taken with its
// parentheses is not.
INSTANTIATE_TEST_SUITE_P(Cases, AloneOnLine,
                         testing::Values(AloneCase{"WholeLine", u"code\n123456\nbye", u"123456", true},
                                         AloneCase{"Punctuated", u"code\n  \u00AB123456\u00BB.\r\n",
                                                   u"123456", true},
                                         AloneCase{"WithWords", u"code 123456", u"123456", false},
                                         AloneCase{"SymbolIsNotPunctuation", u"$123456", u"123456", false},
                                         AloneCase{"WholeText", u"ABCD-1234", u"ABCD-1234", true},
                                         AloneCase{"RangeWithPunctuationInside", u"(12)", u"(12)", false}),
                         [](const auto& info) { return named(info.param.name); });

struct LineWalkCase {
    const char* name;
    const char16_t* text;
    // UTF-16 offset the walk starts from.
    int32_t offset;
    int32_t previousLineStart;
    int32_t nextLineEnd;
};

class LineWalk : public testing::TestWithParam<LineWalkCase> {};

TEST_P(LineWalk, SkipsBlankLines)
{
    const UString text(GetParam().text);
    const LineIndex lines(text);
    EXPECT_EQ(previousLineStart(GetParam().offset, lines), GetParam().previousLineStart);
    EXPECT_EQ(nextLineEnd(GetParam().offset, lines), GetParam().nextLineEnd);
}

// Expected values are UTF-16 offsets, as the offsets comment shows for the first row. CR LF,
// U+2028, U+0085 and U+2029 separate lines just as LF does.
INSTANTIATE_TEST_SUITE_P(Cases, LineWalk,
                         testing::Values(
                             // offsets:                 a b \n \n c d \n  \n e f
                             LineWalkCase{"OverOneBlankLine", u"ab\n\ncd\n \nef", 4, 0, 7},
                             LineWalkCase{"FromTheTextStart", u"ab\ncd", 0, 0, 3},
                             LineWalkCase{"AllEarlierLinesBlank", u"\n \t\nab", 4, 0, 6},
                             LineWalkCase{"NoLaterLine", u"ab\n\n  \n", 3, 0, 7},
                             LineWalkCase{"AtTheTextEnd", u"ab\ncd", 5, 3, 5},
                             LineWalkCase{"CrLfLines", u"ab\r\n\r\ncd\r\n", 6, 0, 10},
                             LineWalkCase{"InsideCrLf", u"ab\r\ncd", 3, 0, 4},
                             LineWalkCase{"OtherTerminators", u"ab\u2028\u0085cd\u2029ef", 3, 0, 7},
                             LineWalkCase{"MidLine", u"x\nabcd\nz", 4, 2, 7}),
                         [](const auto& info) { return named(info.param.name); });

// --- Narrowed searches against whole-text searches ------------------------------------------

// The reading tries its patterns only where a prefilter says a match can start. It must find what
// the patterns find searched over the whole text: over texts made of the pieces that the prefilters
// judge by (keywords in every case and case folding, codes, addresses, white space of every kind,
// marks and joiners), in random order, and over ordinary and hostile shapes small enough for the
// whole-text search to finish within its limits.
const std::vector<const char*>& pieces()
{
    // Built once on first use and grouped by what the prefilters judge by. The stems test below
    // checks that some piece matches every alternative, so each one is exercised by the random
    // mixes.
    static const std::vector<const char*> all = {
        // keywords, in several cases and foldings, and near-keywords
        "code", "CODE", "Code", "codes", "Codes:", "postal code", "Promo Code", "zip codes",
        "\xE2\x84\xAA"
        "od",
        "K\xC3\x93"
        "D",
        "kod", "Turvakood", "lisaKOODI",
        "c\xC3\xB3"
        "digo",
        "C\xC3\x93"
        "DIGO",
        "codice", "clave", "passcode", "PA\xE1\xBA\x9EWORD", "pa\xC3\x9Fwort", "Passwort", "mot de passe",
        "contrase\xC3\xB1"
        "a",
        "senha", "geslo", "PIN", "pin", "OTP", "otp bank", "OTP  Bank", "token", "2FA", "mfa", "two-factor",
        "one time", "tek kullan\xC4\xB1ml\xC4\xB1k", "usage unique", "Verify", "v\xC3\xA9rification",
        "con\xEF\xAC\x81rm",
        "veri\xEF\xAC\x81"
        "cation",
        "authenticate", "Authorise", "security",
        "S\xC3\x89"
        "CURIT\xC3\x89",
        "sign-in", "Log in", "login", "prijava", "potrditev", "varnostna", "enkratna", "best\xC3\xA4tigen",
        "Best\xC3\xA4tigungscode", "verifizieren", "Anmeldecode", "\xD0\xBA\xD0\xBE\xD0\xB4",
        "\xD0\x9A\xD0\x9E\xD0\x94", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C",
        "\xCE\x9A\xCE\xA9\xCE\x94\xCE\x99\xCE\x9A\xCE\x9F\xCE\xA3",
        "\xC5\x9F"
        "ifre",
        "\xC5\x9E\xC4\xB0"
        "FRE",
        "Sifre", "do\xC4\x9Frulama",
        "m\xC3\xA3 x\xC3\xA1"
        "c nh\xE1\xBA\xADn",
        "M\xC3\x83 OTP", "ma kich hoat", "\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81",
        "\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89", "\xEC\x9D\xB8\xEC\xA6\x9D", "\xD7\xA7\xD7\x95\xD7\x93",
        "\xD8\xB1\xD9\x85\xD8\xB2", "\xE0\xB8\xA3\xE0\xB8\xAB\xE0\xB8\xB1\xE0\xB8\xAA",
        "\xE4\xBB\xA3\xE7\xA0\x81",
        // the other alternatives of the keyword and validity patterns, one match of each
        "Authentifizierung", "gesla", "\xD7\x90\xD7\x99\xD7\x9E\xD7\x95\xD7\xAA",
        "\xD7\xA1\xD7\x99\xD7\xA1\xD7\x9E\xD7\x94", "\xD8\xAA\xD8\xAD\xD9\x82\xD9\x82",
        "\xD9\x83\xD9\x88\xD8\xAF", "\xDA\xA9\xD8\xAF",
        "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89",
        "\xE3\x83\xAF\xE3\x83\xB3\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\xA0",
        "\xE5\x8A\xA8\xE6\x80\x81\xE7\xA0\x81", "\xE5\x8B\x95\xE6\x85\x8B\xE7\xA2\xBC",
        "\xE6\x9A\x97\xE8\xA8\xBC\xE7\x95\xAA\xE5\x8F\xB7", "\xE6\xA0\xA1\xE9\xAA\x8C\xE7\xA0\x81",
        "\xE7\xA1\xAE\xE8\xAE\xA4\xE7\xA0\x81", "\xE8\xAA\x8D\xE8\xA8\xBC\xE7\x95\xAA\xE5\x8F\xB7",
        "\xE8\xAA\x8D\xE8\xAD\x89\xE7\xA2\xBC", "\xE8\xAE\xA4\xE8\xAF\x81\xE7\xA0\x81",
        "\xE9\xA9\x97\xE8\xAD\x89\xE7\xA2\xBC", "\xEB\xB9\x84\xEB\xB0\x80\xEB\xB2\x88\xED\x98\xB8",
        "\xEC\xBD\x94\xEB\x93\x9C", "istek s\xC3\xBCresi 3 dakika", "L\xC3\x84UFT in 5 Minuten ab",
        "pote\xC4\x8D"
        "e v 10 minutah",
        "veljavna 10 minut", "zapadeni 2 hours",
        // code shapes
        "123456", "482 913", "482-913", "1234 5678", "AB12CD", "abc-def-ghi", "ABCD-1234", "12345678901",
        "\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6", "\xC2\xB9\xC2\xB2\xC2\xB3\xE2\x81\xB4", "$1234", "#123456",
        "2019", "G-482913", "SAVE20", "20%", "ABCDEF", "x1",
        // addresses and origin lines
        "https://x.example/123456", "HTTP://A.B", "www.shop.example/7", "a@b.cd", "x@y", "a@b.c@d.e",
        "me@example.com.", "@@", "@", ".", "\n@shop.example #123456", "\n@Shop.Example #Ab12cd",
        "@a.example #", "a@.b", "a@b@.c", "x@y.z@a@a", "@a.b", "a@b.c.", "a@b.\xCC\x81x", "a@b.\xE2\x80\x8Cx",
        // validity and service phrases
        "expires in 10 minutes", "Valid for 5 min", "g\xC3\xBCltig 10 Minuten", "velja 3 ure",
        "within 90 seconds", "EXPIRES IN 2 HOURS", "valid 1000 minutes", "[Acme] ",
        "\xE3\x80\x90"
        "Acme\xE3\x80\x91",
        "<#> Acme: ", "is your Acme code", "Your Acme verification code", "to Acme Bank", "for Acme",
        "from Shop", "f\xC3\xBCr Konto", "na Banka", "on X", "with\xC2\xA0Y", "Booking number: 12345678",
        // words, marks, joiners, scripts
        "Hello", "the", "YOUR", "is", "your", "\xC4\xB0stanbul", "\xC4\xB1", "e\xCC\x81", "\xE2\x80\x8D",
        "\xC2\xAD", "\xF0\x9F\x98\x80", "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAE", "\xE4\xB8\xAD\xE6\x96\x87",
        "\xE8\xAA\x8D\xE8\xA8\xBC",
        "a\xCC\x81"
        "is",
        // white space and punctuation of every kind
        " ", " ", " ", "\n", "\r\n", "\n\n", "\t", "\xC2\xA0", "\xE2\x80\x8E", "\xE3\x80\x80", "\xE2\x80\xA8",
        "\xC2\x85", "\x0B", "\x0C", ": ", " is ", " = ", ".", ",", "!", "(", ")", "-", "\xE2\x80\x94",
        "\xE2\x80\x93"};
    return all;
}

std::vector<std::string> mixedTexts()
{
    const size_t count = pieces().size();
    std::vector<std::string> texts;
    // A fixed seed makes the 3000 texts the same on every run, so a failure can be repeated.
    uint32_t state = 20261216u;
    // A 32-bit linear congruential step in which unsigned overflow wraps modulo 2^32. Dropping the
    // low 8 bits before the modulo avoids the low bits, whose period is short in such a generator.
    const auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // next(14) yields 0 to 13, so each text has 1 to 14 pieces.
        const uint32_t length = 1 + next(14);
        for (uint32_t j = 0; j < length; ++j) {
            text += pieces()[next(uint32_t(count))];
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<std::string> smallShapes()
{
    using LongTexts::repeated;
    // At 1024 characters the hostile shapes keep their form while staying small enough for the
    // whole-text searches to finish within their limits.
    constexpr size_t size = 1024;
    return {LongTexts::prose(8 * KiB, kCodeLine),
            LongTexts::newsletter(8 * KiB, kCodeLine),
            LongTexts::chineseProse(8 * KiB, "\n\xE6\x82\xA8\xE7\x9A\x84\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81"
                                             "\xE6\x98\xAF"
                                             "482913\xE3\x80\x82"),
            LongTexts::keywordRepeated(8 * KiB, "verification ", "123456"),
            repeated(size - 1, "Your code is 123456 ", "a") + "@",
            repeated(size, "Your code is 123456 ", "a@"),
            repeated(size, "Your code is 123456 ", "k"),
            repeated(size, "", "code: 48213 x "),
            repeated(size, "code ", "x: 4821 x: AB12 "),
            repeated(size - 9, "Your login code:", "\n") + "ABCD-1234",
            repeated(size, "", "code is abc-def-ghi-jkl "),
            repeated(size, "", "Your code: 123456\n"),
            repeated(size, "", "Turvakood koodkood 1234 "),
            repeated(size, "x", "@a.b@") + " code 123456",
            repeated(size - 20, "x@y.z", "@a") + " Your code is 123456"};
}

// Runs read while a WholeTextSearches object lives, so the searches inside cover the whole text
// instead of only where prefilters say a match can start. The object is named because an unnamed
// temporary would end before read() runs.
template <typename Read> auto wholeText(Read&& read)
{
    const VarnoletCore::detail::WholeTextSearches whole;
    return read();
}

// Plain reference: every keyword-pattern match over the text, in order.
std::vector<Range> keywordRangesOfWholeText(const UString& text)
{
    std::vector<Range> ranges;
    for (const auto& match : keywordPattern().allMatches(text)) {
        ranges.push_back(match.range);
    }
    return ranges;
}

TEST(NarrowedSearches, FindWhatWholeTextSearchesFind)
{
    std::vector<std::string> texts = mixedTexts();
    // The vector returned by smallShapes lives until the loop ends, so its strings can be moved
    // out of it.
    for (std::string& shape : smallShapes()) {
        texts.push_back(std::move(shape));
    }
    for (const std::string& text : texts) {
        const UString utf16 = VarnoletCore::detail::fromUtf8(text);
        const UString cleaned = clean(utf16);
        // Compared as UTF-8 strings, so a failure prints readable text.
        EXPECT_EQ(VarnoletCore::detail::toUtf8(cleaned),
                  VarnoletCore::detail::toUtf8(wholeText([&] { return clean(utf16); })))
            << text;
        // The prefiltered keyword search must agree with the plain search over both the cleaned
        // and the raw text.
        EXPECT_EQ(keywordMatches(cleaned), keywordRangesOfWholeText(cleaned)) << text;
        EXPECT_EQ(keywordMatches(utf16), keywordRangesOfWholeText(utf16)) << text;
        // All five answers of a reading must equal those of the same reading made with whole-text
        // searches.
        EXPECT_EQ(readUnderOneBudget(text), wholeText([&] { return readUnderOneBudget(text); })) << text;
    }
}

// Each alternative of a prefiltered pattern, searched alone over every piece of the texts above,
// matches only where its own stems say a match can start (or, for «\w*kood\w*», before one of them
// within the match); and some piece holds a match of it, so that the whole-text comparison above
// meets every alternative.
TEST(NarrowedSearches, EveryAlternativeStartsWhereItsStemsSay)
{
    // Each table lists alternatives, each with a pattern, its stems and how a match must sit
    // relative to them.
    const struct {
        const char* name;
        const std::vector<Alternative>& rows;
    } tables[] = {{"keyword", keywordWords()}, {"keyword", keywordSymbols()}, {"lifetime", lifetimeWords()}};
    for (const auto& table : tables) {
        for (const Alternative& row : table.rows) {
            ASSERT_FALSE(row.stems.empty()) << table.name << ": " << row.pattern;
            // One status is shared by every ICU call below. ICU calls do nothing once it holds a
            // failure, so the check after the loops catches any failure on the way.
            UErrorCode status = U_ZERO_ERROR;
            UParseError error{};
            std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
                VarnoletCore::detail::fromUtf8(row.pattern), UREGEX_CASE_INSENSITIVE, error, status));
            ASSERT_TRUE(U_SUCCESS(status)) << row.pattern;
            const VarnoletCore::detail::Stems stems(row.stems);
            bool met = false;
            for (const char* piece : pieces()) {
                const UString text = VarnoletCore::detail::fromUtf8(piece);
                std::vector<int32_t> starts;
                // starts receives the offsets in the piece where a stem begins.
                stems.find(text, starts);
                std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
                // moveIndex32 steps by code point, so no match is tried from the middle of a
                // surrogate pair.
                for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
                    // lookingAt tests only a match anchored at i.
                    if (!matcher->lookingAt(i, status)) {
                        continue;
                    }
                    met = true;
                    const int32_t end = matcher->end(status);
                    // An atStem alternative must begin exactly at a stem start. Any other
                    // alternative needs a stem start somewhere from i up to the match's end.
                    const bool covered = row.start == Alternative::Start::atStem
                                             ? std::find(starts.begin(), starts.end(), i) != starts.end()
                                             : std::any_of(starts.begin(), starts.end(),
                                                           [&](int32_t s) { return s >= i && s < end; });
                    EXPECT_TRUE(covered) << table.name << ": " << row.pattern << " matches «" << piece
                                         << "» at " << i << " where none of its stems begins";
                }
            }
            EXPECT_TRUE(U_SUCCESS(status)) << row.pattern;
            // An alternative that no piece matches would never be reached by the whole-text
            // comparison above.
            EXPECT_TRUE(met) << table.name << ": no piece holds a match of " << row.pattern;
        }
    }
}

} // namespace
