#pragma once

// The core's text model: UTF-16 text (ICU), offsets in UTF-16 code units, "characters" as extended
// grapheme clusters, the Unicode character tests, the line model and the trim sets.

#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace VarnoletCore::detail {

using UString = icu::UnicodeString;

UString fromUtf8(std::string_view utf8);
std::string toUtf8(const UString& text);
std::string toUtf8(const UString& text, int32_t start, int32_t end);
UString slice(const UString& text, int32_t start, int32_t end);
// The pieces of the text between separators, empty pieces dropped.
std::vector<UString> split(const UString& text, char16_t separator);

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates, values past U+10FFFF
// or cut sequences (the test a strict decoder makes before it gives text rather than nothing).
bool isValidUtf8(std::string_view bytes);

// How much of the bytes is well-formed UTF-8, and whether the rest is one well-formed sequence cut
// short by the end of the bytes (a text cut at a size limit in the middle of a character).
struct Utf8Scan {
    std::size_t valid = 0;
    bool cutSequence = false;
};
Utf8Scan scanUtf8(std::string_view bytes);

// A half-open range [start, end) of UTF-16 code units.
struct Range {
    int32_t start = 0;
    int32_t end = 0;
    int32_t length() const { return end - start; }
    bool operator==(const Range&) const = default;
};

// --- Extended grapheme clusters ---------------------------------------------------------------

int32_t clusterCount(const UString& text);
int32_t clusterCount(const UString& text, int32_t start, int32_t end);
// The offset `n` clusters after `from` (the text end when fewer follow).
int32_t advanceClusters(const UString& text, int32_t from, int32_t n);
// The offset `n` clusters before `from` (0 when fewer precede).
int32_t retreatClusters(const UString& text, int32_t from, int32_t n);
// The end of the cluster that starts at `from`.
int32_t clusterEnd(const UString& text, int32_t from);
// Calls `visit(start, end)` for every cluster of `range` in order; `visit` returns false to stop.
// One walk of the break iterator, where counting or advancing cluster by cluster would start anew.
void forEachCluster(const UString& text, Range range, const std::function<bool(int32_t, int32_t)>& visit);

// --- Character tests (on one cluster [start, end)) --------------------------------------------

bool isLetter(const UString& text, int32_t start);     // first scalar is Alphabetic
bool isNumber(const UString& text, int32_t start);     // first scalar has a numeric type
bool isWhitespace(const UString& text, int32_t start); // first scalar is White_Space
bool isCased(const UString& text, int32_t start, int32_t end);
bool isUppercase(const UString& text, int32_t start, int32_t end);
bool isLowercase(const UString& text, int32_t start, int32_t end);

bool isPunctuation(UChar32 c);         // general category P
bool isWhitespaceOrNewline(UChar32 c); // category Z, tab, U+000A to U+000D, U+0085
bool isLineTerminator(UChar32 c);      // LF, CR, U+0085, U+2028, U+2029

// --- Lines ------------------------------------------------------------------------------------

// The line (or lines) holding `range`: from just after the previous line terminator (or the text
// start) to just after the terminator of the line holding the range's end, CR LF counting as one.
Range lineRange(const UString& text, Range range);
// True when the range holds nothing but white space and line breaks.
bool isBlank(const UString& text, Range range);

// The lines of one whole text, found once, so that looking up the line of an offset, or the nearest
// non-blank line, costs a binary search instead of a walk whose length an outside text decides.
// Lines are those of lineRange(); an offset inside a CR LF pair belongs to the line that pair ends.
// Keeps a reference to the text, which must outlive it.
class LineIndex {
public:
    explicit LineIndex(const UString& text);

    const UString& text() const { return m_text; }
    int32_t count() const { return static_cast<int32_t>(m_starts.size()); }
    // The number of the line holding `offset` (the text end belongs to the last line).
    int32_t lineOf(int32_t offset) const;
    // Line `line`, its terminator included.
    Range line(int32_t line) const;
    // The line holding `range`, as lineRange() finds it.
    Range lineHolding(Range range) const;
    bool isBlank(int32_t line) const { return m_blank[line]; }
    // The nearest non-blank line at or before / at or after `line`, or -1 when there is none.
    int32_t nonBlankAtOrBefore(int32_t line) const { return line < 0 ? -1 : m_nonBlankBefore[line]; }
    int32_t nonBlankAtOrAfter(int32_t line) const { return line >= count() ? -1 : m_nonBlankAfter[line]; }

private:
    const UString& m_text;
    std::vector<int32_t> m_starts; // m_starts[0] is 0; a text ending in a terminator ends in an empty line
    std::vector<bool> m_blank;
    std::vector<int32_t> m_nonBlankBefore;
    std::vector<int32_t> m_nonBlankAfter;
};

// --- Bytes ------------------------------------------------------------------------------------

// The value of one hexadecimal digit (0-9, A-F, a-f), or -1.
int hexDigitValue(UChar32 c);

// The bytes with every byte of `set` trimmed from both ends.
std::string_view trimmedBytes(std::string_view bytes, std::string_view set);

// --- Trimming and case ------------------------------------------------------------------------

enum class TrimSet {
    WhitespaceAndNewlines,            // isWhitespaceOrNewline
    WhitespaceNewlinesAndPunctuation, // the above plus category P
    SpacesAndTabs,                    // U+0020 and U+0009 only
    Blanks,                           // U+0009 and category Zs
};

bool inTrimSet(UChar32 c, TrimSet set);
Range trimmedRange(const UString& text, Range range, TrimSet set);
UString trimmed(const UString& text, TrimSet set);

UString lowercased(const UString& text); // root locale
UString uppercased(const UString& text); // root locale

} // namespace VarnoletCore::detail
