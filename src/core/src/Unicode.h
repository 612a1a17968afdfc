#pragma once

// The core's text model: UTF-16 text (ICU), offsets in UTF-16 code units, "characters" as extended
// grapheme clusters, the Unicode character tests, the line model and the trim sets.

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace VarnoletCore::detail {

using UString = icu::UnicodeString;

UString fromUtf8(std::string_view utf8);
std::string toUtf8(const UString& text);
std::string toUtf8(const UString& text, int32_t start, int32_t end);
UString slice(const UString& text, int32_t start, int32_t end);

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates, values past U+10FFFF
// or cut sequences (the test a strict decoder makes before it gives text rather than nothing).
bool isValidUtf8(std::string_view bytes);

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
