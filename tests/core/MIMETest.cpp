/*
 * Unit tests for the mail parser, from its smallest helpers up to whole messages. Each helper gets
 * a table: a case struct of input and expected output, an empty TestWithParam fixture, one TEST_P
 * that calls the helper with the case's input, and an INSTANTIATE_TEST_SUITE_P that names every
 * instance by its `name` field through caseName. The whole-message section feeds raw mails to
 * parse and checks only the text and links it picks. The last sections build mails cut at
 * kFetchLimit to check the cut-body rules. They also build hostile HTML and plain text to check
 * that the step-limited searches, and the budget one parse shares, keep the work bounded while
 * keeping what was found before the hostile stretch.
 */
#include <VarnoletCore/MIME.h>

#include "MIMEInternal.h"
#include "Regex.h"
#include "Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VarnoletCore::MailLink;
using VarnoletCore::MailMessage;
using namespace VarnoletCore::MIME;

namespace {

// Name generator for INSTANTIATE_TEST_SUITE_P: returns the case's own `name`, so a failure is
// reported as, say, Cases/Split.LineFeeds rather than by index. Google Test accepts only letters,
// digits and underscores in these names, and each must be unique within its suite.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// --- split ----------------------------------------------------------------------------------------

struct SplitCase {
    // Case label, raw message text, the header map split should return, and the body it should
    // leave.
    const char* name;
    std::string text;
    Headers headers;
    std::string body;
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, GivesHeadersAndBody)
{
    // split returns headers and body together; both halves are compared against the case.
    const auto [headers, body] = split(GetParam().text);
    EXPECT_EQ(headers, GetParam().headers);
    EXPECT_EQ(body, GetParam().body);
}

// The cases fix split's rules. Names are lower-cased, Latin-1 capitals included, and only the
// first of two headers with the same name is kept. A first empty line means no headers at all.
// Without a blank line there is no body. CR LF becomes LF in the body, but a lone CR stays. Folds
// join with exactly one space. A line without a colon is dropped. A blank before the colon stays
// part of the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    testing::Values(
        SplitCase{"Empty", "", {}, ""},
        SplitCase{"FirstLineEmptyMeansNoHeaders",
                  "\nSubject: not a header\n\nbody",
                  {},
                  "Subject: not a header\n\nbody"},
        SplitCase{"LineFeeds",
                  "Subject: Hi\nFrom: a@b.test\n\nline 1\nline 2\n",
                  {{"subject", "Hi"}, {"from", "a@b.test"}},
                  "line 1\nline 2\n"},
        SplitCase{"CarriageReturnLineFeeds",
                  "Subject: Hi\r\nFrom: a@b.test\r\n\r\nline 1\r\nline 2\r\n",
                  {{"subject", "Hi"}, {"from", "a@b.test"}},
                  "line 1\nline 2\n"},
        SplitCase{"LoneCarriageReturnStays", "Subject: a\rb\n\nx\ry", {{"subject", "a\rb"}}, "x\ry"},
        SplitCase{"NoBlankLineMeansNoBody",
                  "Subject: Hi\nFrom: a@b.test\n",
                  {{"subject", "Hi"}, {"from", "a@b.test"}},
                  ""},
        SplitCase{"FoldedWithSpacesJoinsWithOneSpace",
                  "Subject: Your code   \n      is ready\n\n",
                  {{"subject", "Your code is ready"}},
                  ""},
        SplitCase{"FoldedWithTabJoinsWithOneSpace",
                  "Subject: Your code\n\t\tis ready\n\n",
                  {{"subject", "Your code is ready"}},
                  ""},
        SplitCase{"FirstOfTwoWins", "Subject: first\nsubject: second\n\n", {{"subject", "first"}}, ""},
        SplitCase{
            "NamesDifferingInCaseAreOne", "SUBJECT: upper\nSubject: mixed\n\n", {{"subject", "upper"}}, ""},
        SplitCase{"BlankBeforeColonMakesAnotherName", "Subject : spaced\n\n", {{"subject ", "spaced"}}, ""},
        SplitCase{"LineWithoutColonIsDropped",
                  "Subject: a\nnot a header\nFrom: b\n\n",
                  {{"subject", "a"}, {"from", "b"}},
                  ""},
        SplitCase{"ContinuationWithoutPendingHeaderReadsAsHeader",
                  "  X-Odd: value\n\n",
                  {{"  x-odd", "value"}},
                  ""},
        SplitCase{"ValueAfterFirstColonOnly", "X-Time: 12:30:00\n\n", {{"x-time", "12:30:00"}}, ""},
        SplitCase{"EmptyValue", "Subject:\n\n", {{"subject", ""}}, ""},
        SplitCase{"Latin1CapitalsLowerCased", "X-\xC9T\xC9: v\n\n", {{"x-\xE9t\xE9", "v"}}, ""},
        // A raw UTF-8 value ending in "à" ends in byte A0, the no-break space of the one-byte reading:
        // it is not a blank to trim, or the character would lose its last byte.
        SplitCase{"TrailingUtf8ContinuationByteA0IsKept",
                  "Subject: Voil\xC3\xA0\n\n",
                  {{"subject", "Voil\xC3\xA0"}},
                  ""},
        SplitCase{"FoldedLineEndingInA0IsKept",
                  "Subject: Voil\xC3\xA0\n \xC3\xA0 bient\xC3\xB4t\n\n",
                  {{"subject", "Voil\xC3\xA0 \xC3\xA0 bient\xC3\xB4t"}},
                  ""}),
    caseName<SplitCase>);

// --- header and encoded words ---------------------------------------------------------------------

struct HeaderCase {
    // The raw header value and the UTF-8 text header should give for it.
    const char* name;
    std::string raw;
    std::string decoded;
};

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, Decodes)
{
    // header takes an optional raw value; the no-header case is tested separately below.
    EXPECT_EQ(header(GetParam().raw), GetParam().decoded);
}

// Whitespace between two adjacent encoded words is dropped, but kept around an ordinary word. A
// charset that cannot be opened still yields text (UTF-8 if the payload is valid, else Latin-1).
// An encoded word whose Base64 cannot be decoded vanishes. An unterminated one stays as literal
// text. Raw 8-bit bytes outside words are read as UTF-8 or Latin-1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Header,
    testing::Values(
        HeaderCase{"Plain", "Your code", "Your code"},
        HeaderCase{"AdjacentWordsLoseTheSpaceBetween", "=?utf-8?Q?Sign?=  \t =?utf-8?Q?_in?=", "Sign in"},
        HeaderCase{"OrdinaryWordBetweenKeepsItsSpaces",
                   "=?utf-8?Q?Your?= new =?utf-8?Q?code?=", "Your new code"},
        HeaderCase{"QWithLatin1HexAndUnderscore", "=?ISO-8859-1?Q?caf=E9_au_lait?=", "caf\xC3\xA9 au lait"},
        HeaderCase{"LowerCaseLetters", "=?utf-8?b?aMOpbGxv?= =?utf-8?q?=C3=A0?=", "h\xC3\xA9llo\xC3\xA0"},
        HeaderCase{"BWithUnknownCharsetAndUtf8Payload", "=?x-unknown?B?aMOpbGxv?=", "h\xC3\xA9llo"},
        HeaderCase{"BWithUnknownCharsetAndOtherBytes", "=?x-unknown?B?aOlsbG8=?=", "h\xC3\xA9llo"},
        HeaderCase{"BWithKnownCharset", "=?koi8-r?B?68/E?=", "\xD0\x9A\xD0\xBE\xD0\xB4"},
        HeaderCase{"BWithoutPaddingDecodes", "=?utf-8?B?aMOpbGxv?= =?utf-8?B?YWI?=", "h\xC3\xA9lloab"},
        HeaderCase{"UndecodableBVanishes", "Code =?utf-8?B?QQ==QQ==?=!", "Code !"},
        HeaderCase{"BrokenWordStaysAsText", "=?utf-8?Q?no end", "=?utf-8?Q?no end"},
        HeaderCase{"RawUtf8", "Votre code pour Voil\xC3\xA0", "Votre code pour Voil\xC3\xA0"},
        HeaderCase{"RawLatin1", "Caf\xE9", "Caf\xC3\xA9"},
        // A raw 8-bit byte inside an encoded word is a byte of the word's charset, as its escape is.
        HeaderCase{"RawByteInsideQWord", "=?iso-8859-1?Q?Fr\xF6sche?=", "Fr\xC3\xB6sche"},
        HeaderCase{"EscapedByteInsideQWord", "=?iso-8859-1?Q?Fr=F6sche?=", "Fr\xC3\xB6sche"},
        HeaderCase{"RawByteInsideQWordBesideRawLatin1Text", "\xC0 =?iso-8859-1?Q?Fr\xF6sche?= \xE9",
                   "\xC3\x80 Fr\xC3\xB6sche \xC3\xA9"},
        HeaderCase{"RawUtf8InsideUtf8QWord", "=?utf-8?Q?Fr\xC3\xB6sche?=", "Fr\xC3\xB6sche"},
        HeaderCase{"AmbiguousAliasCharsetsStillDecode",
                   "=?Shift_JIS?B?g2WDWINn?=", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"}),
    caseName<HeaderCase>);

TEST(Header, NothingIsTheEmptyText)
{
    // A missing header decodes to "", so callers need not test for absence first.
    EXPECT_EQ(header(std::nullopt), "");
}

// --- quotedPrintable ------------------------------------------------------------------------------

struct QuotedPrintableCase {
    // underscoreIsSpace selects the rule of encoded words, where "_" stands for a space; body text
    // keeps "_" as it is.
    const char* name;
    std::string encoded;
    bool underscoreIsSpace;
    std::string decoded;
};

class QuotedPrintable : public testing::TestWithParam<QuotedPrintableCase> {};

TEST_P(QuotedPrintable, Decodes)
{
    // Calls quotedPrintable with the case's text and underscore rule and compares the decoded
    // bytes.
    EXPECT_EQ(quotedPrintable(GetParam().encoded, GetParam().underscoreIsSpace), GetParam().decoded);
}

// Every malformed escape stays as written, byte for byte: "=" at the end, with one byte after it,
// or before a non-hex digit. Hex digits count in either case. A soft break is removed with LF or
// CR LF. Bytes above 127 and NUL pass through unchanged, which is why the last case gives
// std::string an explicit length.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPrintable,
    testing::Values(QuotedPrintableCase{"HexEitherCase", "=C3=a9=3D", false, "\xC3\xA9="},
                    QuotedPrintableCase{"EqualsAsLastByteStays", "abc=", false, "abc="},
                    QuotedPrintableCase{"EqualsWithOneByteStays", "abc=4", false, "abc=4"},
                    QuotedPrintableCase{"EqualsBeforeNonHexStays", "a=ZZb", false, "a=ZZb"},
                    QuotedPrintableCase{"EqualsBeforeOneHexDigitStays", "a=4Zb", false, "a=4Zb"},
                    QuotedPrintableCase{"SoftBreakLineFeed", "long=\nline", false, "longline"},
                    QuotedPrintableCase{"SoftBreakCarriageReturnLineFeed", "long=\r\nline", false,
                                        "longline"},
                    QuotedPrintableCase{"UnderscoreKeptInBodies", "a_b", false, "a_b"},
                    QuotedPrintableCase{"UnderscoreIsSpaceInWords", "a_b", true, "a b"},
                    QuotedPrintableCase{"EightBitBytesCopied", std::string("\xE9\x00x", 3), false,
                                        std::string("\xE9\x00x", 3)}),
    caseName<QuotedPrintableCase>);

// --- parseAddress ---------------------------------------------------------------------------------

struct AddressCase {
    // The From value and the display name and address expected from it, in that order.
    const char* name;
    std::string value;
    Address address;
};

class ParseAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(ParseAddress, SplitsNameAndAddress)
{
    EXPECT_EQ(parseAddress(GetParam().value), GetParam().address);
}

// The last <...> pair splits name from address. Text before it is trimmed, including no-break
// spaces, and its outer quotes are removed. The address between the brackets is not trimmed. A ">"
// before "<" is no pair, so the whole value is the address. A comment in parentheses is not
// interpreted, and the empty value gives two empty fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAddress,
    testing::Values(
        AddressCase{"QuotedName", "\"Acme Support\" <help@acme.test>", {"Acme Support", "help@acme.test"}},
        AddressCase{"BareAddress", "  help@acme.test\t", {"", "help@acme.test"}},
        AddressCase{"LastBracketPairWins", "A <x@y> <z@w>", {"A <x@y>", "z@w"}},
        AddressCase{"ClosingBeforeOpeningIsBare", "> odd < value", {"", "> odd < value"}},
        AddressCase{"AddressNotTrimmed", "Name < a@b >", {"Name", " a@b "}},
        AddressCase{
            "NoBreakSpaceAroundNameTrimmed", "\xC2\xA0\"Caf\xC3\xA9\"\xC2\xA0<c@d>", {"Caf\xC3\xA9", "c@d"}},
        AddressCase{"CommentNotInterpreted", "a@b (A B)", {"", "a@b (A B)"}},
        AddressCase{"Empty", "", {"", ""}}),
    caseName<AddressCase>);

// --- contentType ----------------------------------------------------------------------------------

struct ContentTypeCase {
    // The header value and the lower-cased type with the parameter map expected from it.
    const char* name;
    std::string value;
    ContentType type;
};

class ContentTypeOf : public testing::TestWithParam<ContentTypeCase> {};

TEST_P(ContentTypeOf, ReadsTypeAndParameters)
{
    EXPECT_EQ(contentType(GetParam().value), GetParam().type);
}

// An empty or parameter-only value defaults to text/plain. Type and parameter names are
// lower-cased, while values keep their case and lose their quotes (boundary "=_Part_1"). A later
// duplicate parameter replaces the earlier one, and a piece without "=" is skipped. The key is cut
// at the first "=" and keeps a blank before it, so "charset =x" gives the key "charset ".
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentTypeOf,
    testing::Values(
        ContentTypeCase{"CapitalsAndQuotedCharset",
                        "TEXT/HTML; CHARSET=\"UTF-8\"",
                        {"text/html", {{"charset", "UTF-8"}}}},
        ContentTypeCase{"Empty", "", {"text/plain", {}}},
        ContentTypeCase{"OnlySemicolons", ";;", {"text/plain", {}}},
        ContentTypeCase{"BoundaryKeepsItsCase",
                        "multipart/alternative;\tboundary=\"=_Part_1\" ; x=y",
                        {"multipart/alternative", {{"boundary", "=_Part_1"}, {"x", "y"}}}},
        ContentTypeCase{
            "LaterParameterReplaces", "text/plain; charset=a; charset=b", {"text/plain", {{"charset", "b"}}}},
        ContentTypeCase{"PiecesWithoutEqualsIgnored",
                        "text/plain; format; delsp=yes",
                        {"text/plain", {{"delsp", "yes"}}}},
        ContentTypeCase{
            "KeyNotTrimmedFurther", "text/plain; charset =x", {"text/plain", {{"charset ", "x"}}}},
        ContentTypeCase{"ValueAfterFirstEquals", "text/plain; name=a=b", {"text/plain", {{"name", "a=b"}}}}),
    caseName<ContentTypeCase>);

// --- decodeTransfer -------------------------------------------------------------------------------

struct TransferCase {
    // truncated tells decodeTransfer that the body was cut at the fetch limit, which changes how
    // an incomplete Base64 quantum is treated.
    const char* name;
    std::string body;
    std::string encoding;
    bool truncated;
    std::string bytes;
};

class DecodeTransfer : public testing::TestWithParam<TransferCase> {};

TEST_P(DecodeTransfer, GivesBytes)
{
    EXPECT_EQ(decodeTransfer(GetParam().body, GetParam().encoding, GetParam().truncated), GetParam().bytes);
}

// Base64 skips line breaks, blanks and foreign bytes. A body it cannot decode, or with data after
// its padding, is returned raw. A partial last quantum stays raw unless the body was cut. When it
// was cut, "aGVsbG8" gives "hel" from "aGVs" plus 18 bits from "bG8", two whole bytes "lo", for
// "hello". "aGVsbG" leaves 12 bits, one byte "l", for "hell". "aGVsb" leaves 6 bits, no byte, for
// "hel". Encodings other than base64 and quoted-printable pass the body through raw.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTransfer,
    testing::Values(TransferCase{"Base64OverLines", "aGVs\r\nbG8g\n d29y bGQ=\n", "base64", false,
                                 "hello world"},
                    TransferCase{"Base64WithForeignBytesIgnored", "aGVs!bG8=*\xA0", "base64", false, "hello"},
                    TransferCase{"UndecodableBase64StaysRaw", "not base64!", "base64", false, "not base64!"},
                    TransferCase{"DataAfterPaddingStaysRaw", "QQ==QQ==", "base64", false, "QQ==QQ=="},
                    TransferCase{"MissingPaddingStaysRawWhenNotCut", "aGVsbG8", "base64", false, "aGVsbG8"},
                    // A body cut at the fetch limit keeps what its last quantum holds.
                    TransferCase{"CutAfterThreeSextets", "aGVsbG8", "base64", true, "hello"},
                    TransferCase{"CutAfterTwoSextets", "aGVsbG", "base64", true, "hell"},
                    TransferCase{"CutAfterOneSextet", "aGVsb", "base64", true, "hel"},
                    TransferCase{"CutInsidePadding", "aGVsbA=", "base64", true, "hell"},
                    TransferCase{"QuotedPrintable", "caf=E9=\nau_lait", "quoted-printable", false,
                                 "caf\xE9"
                                 "au_lait"},
                    TransferCase{"SevenBitRaw", "caf=E9", "7bit", false, "caf=E9"},
                    TransferCase{"NoneRaw", "aGVsbG8=", "", false, "aGVsbG8="}),
    caseName<TransferCase>);

// --- decodeCharset --------------------------------------------------------------------------------

struct CharsetCase {
    // charset is optional so that a part with no charset parameter differs from one whose
    // parameter is empty; truncated again marks a body cut at the fetch limit.
    const char* name;
    std::string bytes;
    std::optional<std::string> charset;
    bool truncated;
    std::string text;
};

class DecodeCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(DecodeCharset, GivesText)
{
    const auto& c = GetParam();
    // The case keeps a std::string; it is passed as a string_view into that string, and the case
    // outlives the call because GetParam returns a reference to it.
    EXPECT_EQ(decodeCharset(c.bytes, c.charset ? std::optional<std::string_view>(*c.charset) : std::nullopt,
                            c.truncated),
              c.text);
}

// A label whose bytes do not fit falls back: wrong UTF-8 to Latin-1, an other charset to UTF-8
// when the bytes are valid UTF-8. Unknown names, and names ICU cannot load, fall back the same
// way. An incomplete character at the very end is dropped only when the input was cut. Without the
// cut, the same bytes mean the whole text is read as Latin-1. Bad bytes before the cut still turn
// the whole text to Latin-1, the last byte included.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCharset,
    testing::Values(
        CharsetCase{"Utf8", "caf\xC3\xA9", "UTF-8", false, "caf\xC3\xA9"},
        CharsetCase{"NoCharsetUtf8", "caf\xC3\xA9", std::nullopt, false, "caf\xC3\xA9"},
        CharsetCase{"NoCharsetLatin1", "caf\xE9", std::nullopt, false, "caf\xC3\xA9"},
        CharsetCase{"Latin2",
                    "\xB3\xF3"
                    "d\xBC",
                    "iso-8859-2", false,
                    "\xC5\x82\xC3\xB3"
                    "d\xC5\xBA"},
        CharsetCase{"NameWithoutRegardToCase", "\xB3", "ISO-8859-2", false, "\xC5\x82"},
        CharsetCase{"WindowsCodePageWithAmbiguousAlias", "\x93hi\x94", "windows-1252", false,
                    "\xE2\x80\x9Chi\xE2\x80\x9D"},
        CharsetCase{"ShiftJis", "\x83\x65\x83\x58\x83\x67", "Shift_JIS", false,
                    "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
        CharsetCase{"Gb2312", "\xD1\xE9\xD6\xA4", "gb2312", false, "\xE9\xAA\x8C\xE8\xAF\x81"},
        CharsetCase{"WrongUtf8LabelFallsBackToLatin1", "caf\xE9", "utf-8", false, "caf\xC3\xA9"},
        CharsetCase{"AsciiLabelWithUtf8Bytes", "caf\xC3\xA9", "us-ascii", false, "caf\xC3\xA9"},
        CharsetCase{"InvalidInCharsetFallsBackToUtf8", "caf\xC3\xA9", "iso-2022-jp", false, "caf\xC3\xA9"},
        CharsetCase{"UnknownNameFallsBack", "caf\xE9", "x-no-such-charset", false, "caf\xC3\xA9"},
        CharsetCase{"MissingConverterDataFallsBack", "\xA1", "ISO-8859-16", false, "\xC2\xA1"},
        // Names from the mail reach ICU only when they look like charset names: ICU would read an
        // option suffix, stop at a NUL byte, or open the default converter of the locale for "".
        CharsetCase{"ControlKnownName", "\xB0", "iso-8859-5", false, "\xD0\x90"},
        CharsetCase{"OptionSuffixRejected", "\xB0", "iso-8859-5,swaplfnl", false, "\xC2\xB0"},
        CharsetCase{"EmbeddedNulRejected", "\xB0", std::string("iso-8859-5\0x", 12), false, "\xC2\xB0"},
        CharsetCase{"EmptyNameRejected", "\xB0", "", false, "\xC2\xB0"},
        // Cut in the middle of a character: the text before it stays good.
        CharsetCase{"CutUtf8Sequence", "ab\xE2\x80", "utf-8", true, "ab"},
        CharsetCase{"CutUtf8SequenceWithoutCharset", "\xC3\xA9\xC3", std::nullopt, true, "\xC3\xA9"},
        CharsetCase{"CutSequenceNotAtCutIsLatin1", "ab\xE2\x80", "utf-8", false, "ab\xC3\xA2\xC2\x80"},
        CharsetCase{"CutShiftJisCharacter", "\x83\x65\x83", "Shift_JIS", true, "\xE3\x83\x86"},
        CharsetCase{"InvalidBeforeTheCutIsStillLatin1",
                    "a\xFF"
                    "b\xC3",
                    "utf-8", true,
                    "a\xC3\xBF"
                    "b\xC3\x83"}),
    caseName<CharsetCase>);

// --- htmlToText -----------------------------------------------------------------------------------

struct HtmlCase {
    // HTML input and the plain text htmlToText should give for it.
    const char* name;
    std::string html;
    std::string text;
};

class HtmlToText : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToText, GivesTidyLines)
{
    EXPECT_EQ(htmlToText(GetParam().html), GetParam().text);
}

// Block tags and <br> become line breaks, and an inline tag becomes one space. <style>, <head>,
// <title> and <script> vanish with their content, up to a closing tag of the same element. Named
// and numeric entities are decoded once, so "&amp;lt;" gives "&lt;". CR and runs of blanks
// collapse, blank lines go, and the edges are trimmed. A no-break space counts as text, not as a
// blank. An unclosed "<" stays as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToText,
    testing::Values(
        HtmlCase{"TwoParagraphs", "<p>One</p><p>Two</p>", "One\nTwo"},
        HtmlCase{"LineBreakTags", "a<BR>b<br/>c<br  />d", "a\nb\nc\nd"},
        HtmlCase{"BlockClosingTags", "<table><tr><td>x</td><td>y</td></tr></table><h2>h</h2><li>l</li>",
                 "x\ny\nh\nl"},
        HtmlCase{"InlineTagIsOneSpace", "your<b>code</b>is", "your code is"},
        HtmlCase{"StyleVanishes", "<style type=\"text/css\">p { color: red; }\n</style>Hello", "Hello"},
        HtmlCase{"HeadTitleScriptVanish",
                 "<html><head><title>Title</title></head><SCRIPT>var a = '</p>';</script><body>Body</body>",
                 "Body"},
        HtmlCase{"ClosingTagMustNameTheSameElement", "<style>a</script>b</style>c", "c"},
        HtmlCase{"TagOverSeveralLines", "a<div\nclass=\"x\">b", "a b"},
        HtmlCase{"NamedEntities", "Tom &amp; Jerry &LT;3&gt; &quot;q&quot; it&#39;s &apos;a&apos;&nbsp;x",
                 "Tom & Jerry <3> \"q\" it's 'a' x"},
        HtmlCase{"InvisibleEntitiesVanish", "ab&shy;cd&ZWNJ;ef", "abcdef"},
        HtmlCase{"EscapedAmpersandGivesEntityText", "&amp;lt;", "&lt;"},
        HtmlCase{"NumericEntities", "&#65;&#x42;", "AB"},
        HtmlCase{"CarriageReturnsAreSpacing", "line one\r\nline  two\r\n\r\n", "line one\nline two"},
        HtmlCase{"BlankLinesAndRunsOfBlanksGo", "  a \t  b \n\n\n   \n c ", "a b\nc"},
        HtmlCase{"NoBreakSpaceIsNotASeparator", "a\xC2\xA0 b", "a\xC2\xA0 b"},
        HtmlCase{"UnclosedTagStays", "code 1234 <a href", "code 1234 <a href"}, HtmlCase{"Empty", "", ""}),
    caseName<HtmlCase>);

// --- decodeNumericEntities ------------------------------------------------------------------------

struct EntityCase {
    // Text with numeric character references and the text after decodeNumericEntities.
    const char* name;
    std::string text;
    std::string decoded;
};

class NumericEntities : public testing::TestWithParam<EntityCase> {};

TEST_P(NumericEntities, Decode)
{
    EXPECT_EQ(decodeNumericEntities(GetParam().text), GetParam().decoded);
}

// Decimal and "&#x" hex references become UTF-8, with hex digits in either case; "&#X" is not a
// reference and stays. A surrogate, a value past U+10FFFF, or a number too big for 32 bits is
// removed, not replaced. A decimal reference with hex letters is removed as well. A reference
// without its semicolon stays untouched.
INSTANTIATE_TEST_SUITE_P(Cases, NumericEntities,
                         testing::Values(EntityCase{"Decimal", "a&#233;b",
                                                    "a\xC3\xA9"
                                                    "b"},
                                         EntityCase{"HexLowerX", "&#x1F600;", "\xF0\x9F\x98\x80"},
                                         EntityCase{"HexDigitsEitherCase", "&#xe9;&#xE9;",
                                                    "\xC3\xA9\xC3\xA9"},
                                         EntityCase{"UpperXStays", "&#X42;", "&#X42;"},
                                         EntityCase{"SurrogateRemoved", "a&#xD800;b", "ab"},
                                         EntityCase{"DecimalWithHexLettersRemoved", "a&#12a;b", "ab"},
                                         EntityCase{"AboveUnicodeRemoved", "&#x110000;", ""},
                                         EntityCase{"Above32BitsRemoved", "&#99999999999;&#x100000041;", ""},
                                         EntityCase{"WithoutSemicolonStays", "&#65 ", "&#65 "}),
                         caseName<EntityCase>);

// --- anchors --------------------------------------------------------------------------------------

struct AnchorCase {
    // HTML input and the links, each a URL with its label, that anchors should find in document
    // order.
    const char* name;
    std::string html;
    std::vector<MailLink> links;
};

class Anchors : public testing::TestWithParam<AnchorCase> {};

TEST_P(Anchors, FindsLinksAndLabels)
{
    EXPECT_EQ(anchors(GetParam().html), GetParam().links);
}

// The href may use either quote, capitals, or blanks and line breaks around "=", and "&amp;" in it
// is decoded. The label is the inner text with tags turned to spaces and trimmed; with no text it
// is an image's alt, kept undecoded, or "". An <a> without </a> is no link, and neither is another
// element whose name starts with "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, Anchors,
    testing::Values(
        AnchorCase{"AmpersandInHrefAndInnerTags",
                   "<a class=\"btn\" href=\"https://x.test/a?b=1&amp;c=2\">Go <b>now</b></a>",
                   {{"https://x.test/a?b=1&c=2", "Go now"}}},
        AnchorCase{"SingleQuotes", "<a href='https://x.test/s'>Single</a>", {{"https://x.test/s", "Single"}}},
        AnchorCase{"CapitalsAndLinesInside", "<A\nHREF = \"u1\">Sign<br>in\n</A>", {{"u1", "Sign in"}}},
        AnchorCase{"ImageAltAsLabel",
                   "<a href=\"u\"><img src=\"i.png\" alt=\"Verify &amp; go\"></a>",
                   {{"u", "Verify &amp; go"}}},
        AnchorCase{"NoTextNoAlt", "<a href=\"u\"><img src=\"i.png\"></a>", {{"u", ""}}},
        AnchorCase{"WithoutClosingTagIsNoLink", "<a href=\"u\">dangling", {}},
        AnchorCase{"OtherElementStartingWithA", "<abbr href=\"u\">x</abbr>", {}},
        AnchorCase{"InDocumentOrder",
                   "<a href=\"1\">one</a> and <a href=\"2\">two</a>",
                   {{"1", "one"}, {"2", "two"}}}),
    caseName<AnchorCase>);

// --- bareLinks ------------------------------------------------------------------------------------

struct BareLinkCase {
    // Plain text and the links bareLinks should find, each with the text of its own line as label.
    const char* name;
    std::string text;
    std::vector<MailLink> links;
};

class BareLinks : public testing::TestWithParam<BareLinkCase> {};

TEST_P(BareLinks, FindsUrlsAndTheirLines)
{
    EXPECT_EQ(bareLinks(GetParam().text), GetParam().links);
}

// Only lower-case http and https schemes start a link. A URL runs to a blank, bracket or quote,
// and keeps a final full stop. The label is the URL's line with every occurrence of that URL
// removed and trimmed, so another URL on the line stays in it. In the long-line case the window
// reaches 200 characters each way: 199 "a" plus the space before the URL, and the space after it
// plus 199 "b", giving two spaces in the middle.
INSTANTIATE_TEST_SUITE_P(
    Cases, BareLinks,
    testing::Values(
        BareLinkCase{
            "LabelColonUrl", "Sign in: https://x.test/magic?t=1", {{"https://x.test/magic?t=1", "Sign in"}}},
        BareLinkCase{"FullStopBelongsToUrl", "Go to https://x.test/a.", {{"https://x.test/a.", "Go to"}}},
        BareLinkCase{"CapitalSchemeIsNoLink", "HTTPS://X.TEST/a", {}},
        BareLinkCase{
            "StopsAtBracketsAndQuotes",
            "(https://x.test/a) and \"http://x.test/b\"",
            {{"https://x.test/a", "and \"http://x.test/b"}, {"http://x.test/b", "https://x.test/a) and"}}},
        BareLinkCase{"CarriageReturnTrimmedFromLabel",
                     "Link: https://x.test/a\r\nnext line\r\n",
                     {{"https://x.test/a", "Link"}}},
        BareLinkCase{"EveryOccurrenceRemovedFromLabel",
                     "https://x.test/1 or https://x.test/1",
                     {{"https://x.test/1", "or"}, {"https://x.test/1", "or"}}},
        // A label reaches 200 characters into its line on either side of its URL.
        BareLinkCase{"LongLineLabelStaysNearItsUrl",
                     std::string(1000, 'a') + " https://x.test/1 " + std::string(1000, 'b'),
                     {{"https://x.test/1", std::string(199, 'a') + "  " + std::string(199, 'b')}}},
        BareLinkCase{"LinesInOrder",
                     "first https://x.test/1\n\nsecond https://x.test/2",
                     {{"https://x.test/1", "first"}, {"https://x.test/2", "second"}}}),
    caseName<BareLinkCase>);

// --- whole messages -------------------------------------------------------------------------------

struct MessageCase {
    // A raw mail and the text and links parse should pick from it.
    const char* name;
    std::string raw;
    std::string text;
    std::vector<MailLink> links;
};

class ParseMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(ParseMessage, GivesTextAndLinks)
{
    // Only text and links are checked here; sender and subject have their own tests below.
    const MailMessage message = parse(GetParam().raw);
    EXPECT_EQ(message.text, GetParam().text);
    EXPECT_EQ(message.links, GetParam().links);
}

// A message of `levels` nested multiparts around one plain part.
std::string nested(int levels)
{
    std::string inner = "Content-Type: text/plain\n\ndeep text";
    for (int i = levels; i >= 1; --i) {
        const std::string b = "level" + std::to_string(i) + "x";
        inner = "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n" + inner + "\n--" + b +
                "--\n";
    }
    return inner;
}

// The preamble and the epilogue each hold text and a URL outside any part; the expected result
// shows neither reaches the text or the links. The text comes from the plain part and the links
// from the HTML part.
const std::string kAlternative =
    "Content-Type: multipart/alternative; boundary=\"b\"\n\n"
    "preamble https://pre.test/\n"
    "--b\nContent-Type: text/plain\n\nPlain code 1234 https://plain.test/\n"
    "--b\nContent-Type: text/html\n\n<p>Html <a href=\"https://html.test/\">go</a></p>\n"
    "--b--\nepilogue\n";

// A missing Content-Type is read as text/plain. A blank plain part yields to the HTML text, or to
// nothing if it is alone. Attachments and non-text types are skipped. The first plain part found
// depth-first wins. A multipart without a boundary gives nothing, while a delimiter is found even
// mid-line. A part cut before its closing delimiter still counts. Eight nested multiparts are read
// and a ninth level is not. The UTF-16 case gives its length, 108, explicitly so that the NUL
// bytes are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMessage,
    testing::Values(
        MessageCase{
            "NoContentTypeIsPlain",
            "Subject: x\nContent-Transfer-Encoding: quoted-printable\n\nCode=3A 1234 https://a.test/x\n",
            "Code: 1234 https://a.test/x\n",
            {{"https://a.test/x", "Code: 1234"}}},
        MessageCase{"AlternativeTextPlainLinksHtml",
                    kAlternative,
                    "Plain code 1234 https://plain.test/",
                    {{"https://html.test/", "go"}}},
        MessageCase{
            "BlankPlainGivesHtmlText",
            "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\n \r\n\t\n"
            "--b\nContent-Type: text/html\n\n<div>Your code</div><div>5678</div>\n--b--\n",
            "Your code\n5678",
            {}},
        MessageCase{"BlankPlainAloneGivesNothing", "Content-Type: text/plain\n\n \n\n", "", {}},
        MessageCase{"OnlyHtml",
                    "Content-Type: text/html; charset=utf-8\n\n<p>Caf&eacute; <a href='u'>x</a></p>",
                    "Caf&eacute; x",
                    {{"u", "x"}}},
        MessageCase{
            "AttachmentSkipped",
            "Content-Type: multipart/mixed; boundary=b\n\n"
            "--b\nContent-Type: text/plain\nContent-Disposition: ATTACHMENT; filename=a.txt\n\nattached\n"
            "--b\nContent-Type: text/plain\nContent-Disposition: inline\n\ninline\n--b--\n",
            "inline",
            {}},
        MessageCase{"FirstOfTwoPlainPartsDepthFirst",
                    "Content-Type: multipart/mixed; boundary=outer\n\n"
                    "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
                    "--inner\nContent-Type: text/plain\n\nnested first\n--inner--\n"
                    "--outer\nContent-Type: text/plain\n\ntop second\n--outer--\n",
                    "nested first",
                    {}},
        MessageCase{
            "MultipartWithoutBoundaryIsNothing", "Content-Type: multipart/mixed\n\n--b\n\ntext\n", "", {}},
        MessageCase{
            "DelimiterFoundAnywhere",
            "Content-Type: multipart/mixed; boundary=b\n\nxx--b\nContent-Type: text/plain\n\none--b--",
            "one",
            {}},
        // The first part has no line after its delimiter: it is empty, a plain part with no text,
        // and not an HTML part with an empty body that would take the slot of the second.
        MessageCase{"PartWithoutLineAfterDelimiterIsEmpty",
                    "Content-Type: multipart/mixed; boundary=b\n\n--bContent-Type: text/html"
                    "--b\nContent-Type: text/html\n\n<p>second</p>\n--b--",
                    "second",
                    {}},
        MessageCase{"CutMultipartWithoutClosingDelimiter",
                    "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\ncut here",
                    "cut here",
                    {}},
        MessageCase{"OtherTypesIgnored", "Content-Type: application/pdf\n\n%PDF", "", {}},
        // The line break before a delimiter belongs to the delimiter, CR LF or LF alike; a blank
        // line before it is part of the text.
        MessageCase{"LineBreakBeforeTheDelimiterIsNoText",
                    "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                    "Your code is 1234\r\n--b--\r\n",
                    "Your code is 1234",
                    {}},
        MessageCase{"BlankLineBeforeTheDelimiterStays",
                    "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
                    "two lines\n\n--b--\n",
                    "two lines\n",
                    {}},
        MessageCase{"Utf16PartKeepsItsLastLineBreak",
                    std::string("Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                                "Content-Type: text/plain; charset=utf-16le\n\n"
                                "T\0e\0s\0t\0\n\0\n--b--\n",
                                108),
                    "Test\n",
                    {}},
        // A soft line break whose line end went to the delimiter joins the text to nothing.
        MessageCase{"SoftBreakAtTheEndOfAQuotedPrintablePart",
                    "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
                    "Content-Transfer-Encoding: quoted-printable\n\nYour code is 12=\n34=\n--b--\n",
                    "Your code is 1234",
                    {}},
        MessageCase{"SoftBreakAtTheEndOfAQuotedPrintableMail",
                    "Content-Transfer-Encoding: quoted-printable\n\nYour code is 1234=",
                    "Your code is 1234",
                    {}},
        MessageCase{"EightNestedMultipartsRead", nested(8), "deep text", {}},
        MessageCase{"NinthNestedMultipartIgnored", nested(9), "", {}}),
    caseName<MessageCase>);

// An empty input parses to a default MailMessage, with every field empty.
TEST(Parse, EmptyInputGivesEmptyMessage)
{
    EXPECT_EQ(parse(""), MailMessage{});
}

// The From value mixes an encoded word with a quoted string. The decoded name keeps the inner
// quote and only loses the outer ones, giving Café "Shop. The raw UTF-8 subject is kept as it
// stands, and the second Subject header is ignored.
TEST(Parse, ReadsSenderAndSubject)
{
    const MailMessage message = parse("From: =?utf-8?Q?Caf=C3=A9?= \"Shop\" <shop@cafe.test>\r\n"
                                      "Subject: Votre code pour Voil\xC3\xA0\r\n"
                                      "Subject: second\r\n\r\nbody");
    EXPECT_EQ(message.fromName, "Caf\xC3\xA9 \"Shop");
    EXPECT_EQ(message.fromAddress, "shop@cafe.test");
    EXPECT_EQ(message.subject, "Votre code pour Voil\xC3\xA0");
    EXPECT_EQ(message.text, "body");
}

// --- input cut at the fetch limit -----------------------------------------------------------------

struct CutCase {
    // One cut scenario: whether the last part is Base64, whether it sits in a multipart, and how
    // far the headers shift the cut.
    const char* name;
    bool base64;
    bool multipart;
    size_t shift; // header bytes that move the cut within a quantum and a character
};

class CutAtFetchLimit : public testing::TestWithParam<CutCase> {};

// Standard Base64 with "=" padding and a line break after every 19 quanta, so the lines are 76
// characters, like a mailer's. It stays separate from the parser so the test does not rely on the
// code it checks.
std::string base64Lines(const std::string& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t q = 0;
        for (size_t k = 0; k < 3; ++k) {
            // Missing bytes of the last group are zero, so q always holds 24 bits.
            q = (q << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        }
        for (size_t k = 0; k < 4; ++k) {
            // n input bytes give n + 1 digits and the rest of the four are "=": one byte gives two
            // digits and "==".
            out.push_back(k <= n ? digits[(q >> (18 - 6 * k)) & 63] : '=');
        }
        // Counts quanta from 1, so the break follows the 19th, 38th and so on, and not the first.
        if ((i / 3 + 1) % 19 == 0) {
            out.push_back('\n');
        }
    }
    return out;
}

// The callers hand over the first 262,144 bytes of a longer mail. The body then ends anywhere; the
// text of its last part is what was fetched of it, not raw Base64 and not mojibake.
TEST_P(CutAtFetchLimit, KeepsTheTextBeforeTheCut)
{
    const CutCase& c = GetParam();
    // The repeated line mixes ASCII with two-, three- and four-byte UTF-8. At least twice the
    // fetch limit guarantees the cut falls inside the body, and, depending on the shift, inside a
    // Base64 quantum or a multibyte character.
    std::string text;
    while (text.size() < 2 * kFetchLimit) {
        text += "Votre code: 4821 \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu \xF0\x9F\x94\x91\n";
    }
    // The X-Shift header's length moves every later byte, and so where the cut lands in the body;
    // shifts 0 to 3 cover each position within a quantum.
    std::string mail = "Subject: cut\nX-Shift: " + std::string(c.shift, 'x') + "\n";
    const std::string partHeaders = std::string("Content-Type: text/plain; charset=utf-8\n") +
                                    (c.base64 ? "Content-Transfer-Encoding: base64\n" : "") + "\n";
    const std::string body = c.base64 ? base64Lines(text) : text;
    if (c.multipart) {
        // The HTML part comes first and the plain part last, so the cut always falls in the last
        // part and no closing delimiter remains after the resize.
        mail += "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
                "text/html\n\n<p>html</p>\n--b\n" +
                partHeaders + body;
    } else {
        mail += partHeaders + body;
    }
    // Only the first kFetchLimit bytes are kept, which is how parse recognises a cut input (a
    // shorter one is not read as cut, as a later test shows).
    mail.resize(kFetchLimit);

    const MailMessage message = parse(mail);
    // More than half the limit as text rules out the part being dropped or left as raw Base64 that
    // decodeCharset rejected.
    ASSERT_GT(message.text.size(), kFetchLimit / 2);
    // The text must be an exact prefix of the original, and valid UTF-8, so that a partial quantum
    // or character at the cut was dropped and not turned to mojibake.
    EXPECT_EQ(message.text, text.substr(0, message.text.size()));
    EXPECT_TRUE(VarnoletCore::detail::isValidUtf8(message.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutAtFetchLimit,
    testing::Values(CutCase{"Base64Shift0", true, false, 0}, CutCase{"Base64Shift1", true, false, 1},
                    CutCase{"Base64Shift2", true, false, 2}, CutCase{"Base64Shift3", true, false, 3},
                    CutCase{"Base64LastPartShift1", true, true, 1},
                    CutCase{"Base64LastPartShift2", true, true, 2},
                    CutCase{"EightBitShift0", false, false, 0}, CutCase{"EightBitShift1", false, false, 1},
                    CutCase{"EightBitShift2", false, false, 2},
                    CutCase{"EightBitLastPartShift3", false, true, 3}),
    caseName<CutCase>);

// Below the fetch limit nothing was cut: a partial quantum is a broken body, kept as it stands.
TEST(CutAtFetchLimit, ShorterMailIsNotReadAsCut)
{
    // Seven Base64 characters end in a partial quantum; the mail is far below the fetch limit, so
    // the body is broken, not cut, and is kept raw.
    const MailMessage message = parse("Content-Transfer-Encoding: base64\n\naGVsbG8");
    EXPECT_EQ(message.text, "aGVsbG8");
}

// An earlier part that ends before the last delimiter was not cut, even in a mail of the full size.
TEST(CutAtFetchLimit, OnlyTheLastPartIsReadAsCut)
{
    // The plain part ends with its partial quantum before a later delimiter. The octet-stream part
    // after it is then padded with "A" to the full size, so only that last part counts as cut.
    std::string mail = "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                       "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGVsbG8\n"
                       "--b\nContent-Type: application/octet-stream\n\n";
    // Padding with 'A' to exactly kFetchLimit gives the mail the size of a cut one.
    mail.resize(kFetchLimit, 'A');
    // The plain part is decoded as not cut, so its seven characters stay raw.
    EXPECT_EQ(parse(mail).text, "aGVsbG8");
}

// --- hostile HTML ---------------------------------------------------------------------------------

// Thousands of unclosed anchors (or hidden elements) make the lazy patterns quadratic; each search
// runs under a time limit and a time-out counts as no match, so the parse ends and keeps what it found
// before the hostile stretch. (The limit counts the engine's steps, so this does not depend on the
// machine's speed.)
TEST(HostileHtml, UnclosedAnchorsEndTheSearch)
{
    // The real anchor and the code come before the 20,000 unclosed anchors, so they are found
    // before any search times out.
    std::string html = "<p>code 4711</p><a href=\"https://ok.test/\">fine</a>";
    for (int i = 0; i < 20000; ++i) {
        html += "<a href=\"https://x.test/\">";
    }
    const MailMessage message = parse("Content-Type: text/html\n\n" + html);
    // Only the closed anchor is a link, and the text keeps what came before the hostile stretch.
    EXPECT_EQ(message.links, (std::vector<MailLink>{{"https://ok.test/", "fine"}}));
    EXPECT_EQ(message.text, "code 4711\nfine");
}

TEST(HostileHtml, UnclosedHiddenElementsEndTheSearch)
{
    // 20,000 unclosed <style> tags make the search for hidden elements time out.
    std::string html = "<p>code 4711</p>";
    for (int i = 0; i < 20000; ++i) {
        html += "<style>";
    }
    // The search gave up in the unclosed stretch, so the script after it is not found either.
    EXPECT_EQ(htmlToText(html + "<script>x</script>"), "code 4711\nx");
}

// One parse gets a budget of two search limits in all. Each of these labels costs most of one search
// limit to clean; the first ones are cleaned, the search of a later one is stopped by the spent
// budget, and the parse ends there instead of paying up to a full limit once per anchor.
TEST(HostileHtml, OneParseSharesOneSearchBudget)
{
    // 900 unclosed <style> tags before a closed script make the hidden-element search expensive
    // but still finishing, and the label comes out as "Sign in".
    std::string label;
    for (int i = 0; i < 900; ++i) {
        label += "<style>";
    }
    label += "<script>x</script>Sign in";
    {
        // A budget of 100,000 steps for this block only; the drop in measure.remaining() after
        // htmlToText is what cleaning one label cost.
        const VarnoletCore::detail::SearchBudget measure(100000);
        ASSERT_EQ(htmlToText(label), "Sign in");
        const int32_t cost = 100000 - measure.remaining();
        // These two bounds hold the premise of the test below: one label costs more than half a
        // search limit but less than one, so two limits cover one label but not all six.
        ASSERT_GT(cost, VarnoletCore::detail::kDefaultSearchTimeLimit / 2);
        ASSERT_LT(cost, VarnoletCore::detail::kDefaultSearchTimeLimit);
    }
    std::string html;
    // Six anchors with the same costly label; each label alone would finish within a limit, so
    // only the shared budget can stop the parse early.
    for (int i = 0; i < 6; ++i) {
        html += "<a href=\"https://a.test/" + std::to_string(i) + "\">" + label + "</a>";
    }
    const MailMessage message = parse("Content-Type: text/html\n\n" + html);
    // The first label was cleaned in full before the budget ran out.
    ASSERT_FALSE(message.links.empty());
    EXPECT_LT(message.links.size(), 6u); // the anchor search itself was stopped too
    EXPECT_EQ(message.links.front().label, "Sign in");
    EXPECT_EQ(message.links.back().label, "x Sign in"); // its hidden element was no longer found
}

// A plain line full of URLs: each label reaches only so far into the line on either side of its URL,
// instead of copying the whole line once per URL.
TEST(HostilePlainText, LabelsOfALongLineStayNearTheirUrl)
{
    // About 200,000 characters in one line with no break, one URL after another, so every URL's
    // label is cut from the same long line.
    std::string line = "Sign in here";
    for (int i = 0; line.size() < 200000; ++i) {
        line += " https://a.test/" + std::to_string(i);
    }
    const MailMessage message = parse("Content-Type: text/plain\n\n" + line);
    // Over 10,000 links shows the URLs themselves are all still found.
    ASSERT_GT(message.links.size(), 10000u);
    // The first URL's window reaches back to the line's start, so its label begins with the
    // opening words.
    EXPECT_EQ(message.links.front().label.substr(0, 12), "Sign in here");
    size_t total = 0;
    for (const MailLink& link : message.links) {
        // 200 characters each way around the URL give at most 400 per label.
        EXPECT_LE(link.label.size(), 400u);
        total += link.label.size();
    }
    // Copying the whole line once per URL would total over two billion bytes; the bound shows each
    // label stays a small window.
    EXPECT_LT(total, 8000000u);
    // The last URL is far from the start of the line, so its window no longer reaches the opening
    // words.
    EXPECT_EQ(message.links.back().label.find("Sign in"), std::string::npos);
}

} // namespace
