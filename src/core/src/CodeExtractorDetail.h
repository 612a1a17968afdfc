#pragma once

// The working parts of CodeExtractor over UTF-16 text: the patterns that ServiceIdentity shares, the
// text cleaning and the candidate and line tests, reachable here by ServiceIdentity and by tests.
// Offsets are UTF-16 code units; "characters" are extended grapheme clusters.

#include "Regex.h"
#include "Unicode.h"

#include <optional>
#include <vector>

namespace VarnoletCore::CodeExtractorDetail {

using detail::LineIndex;
using detail::Range;
using detail::Regex;
using detail::UString;

// Opens the budget of engine time for reading a text of `length` UTF-16 code units (or UTF-8 bytes,
// which are never fewer), unless a budget is already running on this thread: the searches then draw on
// that one, as those of one message's reading do on the budget of its `CodeExtractor::MessageBudget`.
class ReadingBudget {
public:
    explicit ReadingBudget(int64_t length);

private:
    std::optional<detail::SearchBudget> m_own;
};

// An origin-bound code line ("@shop.example #123456" at a line start): group 1 the domain, group 2
// (when it took part) the code.
const Regex& originPattern();
// Words that speak of codes, in many languages.
const Regex& keywordPattern();

// One top-level alternative of a pattern that is tried only where a match can start, and the
// literals (in any case) that every match of it begins with.
struct Alternative {
    enum class Start {
        atStem,       // at one of the stems
        inWordBefore, // anywhere in the word characters before one («\w*kood»)
    };
    const char* pattern;
    std::vector<const char*> stems;
    Start start = Start::atStem;
};
// The alternatives of `keywordPattern()`: its words, between word boundaries, then the words of
// scripts that write none.
const std::vector<Alternative>& keywordWords();
const std::vector<Alternative>& keywordSymbols();
// The words that open a validity phrase («expires in 10 minutes»).
const std::vector<Alternative>& lifetimeWords();
// Every match of `keywordPattern()` in the text, in order; and whether there is one.
std::vector<Range> keywordMatches(const UString& text);
bool speaksOfCodes(const UString& text);

// Plain spaces for no-break spaces, no bidirectional marks, a space for every web or mail address
// and a space between CJK or Thai script and digits.
UString clean(const UString& text);

// Every web or mail address (a match of `urlsAndEmails`) replaced by one space. No match holds white
// space, so the text is searched piece by piece between white space: long runs without an at sign, where
// only the web-address branches can match, are searched with those alone.
UString withoutAddresses(const UString& text);

// Whether a letter-and-digit candidate is shaped like a code rather than a word.
bool plausibleAlphanumeric(const UString& candidate);

// Whether the range is all that its line holds, apart from white space and punctuation.
bool aloneOnLine(Range range, const LineIndex& lines);
// The start of the nearest non-blank line before `offset` (0 when there is none).
int32_t previousLineStart(int32_t offset, const LineIndex& lines);
// The end of the nearest non-blank line from `offset` on (the text end when there is none).
int32_t nextLineEnd(int32_t offset, const LineIndex& lines);

// Whether the text [windowStart, candidateStart) introduces the candidate: it ends in a colon, an
// equals sign or an is-word, and a code keyword stands in it. `windowStart` is a line start and
// `keywords` are the keyword matches of the whole text, in order.
bool introduced(const UString& text, int32_t windowStart, int32_t candidateStart,
                const std::vector<Range>& keywords);

// Whether the rest of the line in the window `after` a candidate goes on with a letter: the first
// character that is not white space, before any line terminator, is a letter.
bool lineGoesOnWithLetter(const UString& text, Range after);

// The operations of CodeExtractor, over UTF-16 text.
std::optional<UString> code(const UString& text);
std::optional<double> validity(const UString& text);
std::optional<UString> originDomain(const UString& text);
std::optional<UString> service(const UString& text);

} // namespace VarnoletCore::CodeExtractorDetail
