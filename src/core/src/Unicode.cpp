/*
 * Converts between UTF-8 bytes and ICU UTF-16 strings and checks UTF-8 for well-formedness. It
 * also answers questions about extended grapheme clusters, character classes, case, lines and
 * trimming, all in UTF-16 code-unit offsets. The cluster functions borrow one root-locale
 * character break iterator per thread through ClusterWalk for the length of a call. forEachCluster
 * steps over plain ASCII itself and creates that walk only when a non-ASCII cluster appears. The
 * character and case tests try cheap ASCII and single-scalar property checks first, and map the
 * case of the whole cluster only when those cannot decide. LineIndex computes line starts and the
 * nearest non-blank lines once, from a text it references, so later lookups are binary searches or
 * array reads.
 */
#include "Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace VarnoletCore::detail {

UString fromUtf8(std::string_view utf8)
{
    return UString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const UString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string toUtf8(const UString& text, int32_t start, int32_t end)
{
    return toUtf8(slice(text, start, end));
}

UString slice(const UString& text, int32_t start, int32_t end)
{
    // A reversed range gives an empty string rather than a negative length: slice(t, 5, 3) yields
    // the same as slice(t, 5, 5).
    if (end < start) {
        end = start;
    }
    return UString(text, start, end - start);
}

bool isValidUtf8(std::string_view bytes)
{
    // Only input that is well-formed to the end reports valid equal to the size, because invalid
    // and cut sequences stop at an index below it. Empty bytes are valid.
    return scanUtf8(bytes).valid == bytes.size();
}

Utf8Scan scanUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Well-formed sequences (Unicode table 3-7): no overlong forms, no surrogates, nothing
        // above U+10FFFF. `lo`..`hi` is the range of the second byte.
        size_t need = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        // Leads 0x80 to 0xC1 (stray continuations and overlong two-byte forms) and 0xF5 to 0xFF
        // fall to the else branch and end the scan.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            // After E0 the second byte must be A0 or more, which rules out overlong forms; after
            // ED it must be at most 9F, which keeps out U+D800 to U+DFFF.
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            // After F0 the second byte must be 90 or more (overlong); after F4 it must be at most
            // 8F (past U+10FFFF).
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return {i, false};
        }
        // Only the bytes present are checked, so a sequence counts as cut only when the part of it
        // that remains is well-formed. Example: "a" E2 82 gives need 2 and available 1; 82 passes,
        // and the result is {1, true}.
        const size_t available = std::min(need, n - i - 1);
        for (size_t k = 1; k <= available; ++k) {
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            if (p[i + k] < min || p[i + k] > max) {
                return {i, false};
            }
        }
        if (available < need) {
            return {i, true};
        }
        i += need + 1;
    }
    return {n, false};
}

std::vector<UString> split(const UString& text, char16_t separator)
{
    std::vector<UString> pieces;
    // Loops while start <= length, so the piece after the last separator is taken. A trailing
    // separator sets start to the length, which finds nothing and ends the loop. Example: "a,,b,"
    // split at ',' gives "a" and "b"; an empty text gives no pieces.
    for (int32_t start = 0; start <= text.length();) {
        int32_t end = text.indexOf(separator, start);
        if (end < 0) {
            end = text.length();
        }
        if (end > start) {
            pieces.push_back(slice(text, start, end));
        }
        start = end + 1;
    }
    return pieces;
}

namespace {

// Break iterators are not thread-safe: one per thread, reused for every call on that thread.
icu::BreakIterator& characterIterator()
{
    // Created once per thread on first use; a failed creation aborts instead of handing out a
    // reference to nothing.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) {
            std::abort();
        }
        return it;
    }();
    return *iterator;
}

// The break iterator keeps a reference to the text; this guard forgets it again afterwards.
class ClusterWalk {
public:
    // All walks on one thread share the same iterator, so two walks must not be alive at once: a
    // second constructor would replace the text, and its destructor would clear it under the
    // first.
    explicit ClusterWalk(const UString& text) : m_it(characterIterator()) { m_it.setText(text); }
    ~ClusterWalk() { m_it.setText(UString()); }
    ClusterWalk(const ClusterWalk&) = delete;
    ClusterWalk& operator=(const ClusterWalk&) = delete;
    icu::BreakIterator* operator->() { return &m_it; }

private:
    icu::BreakIterator& m_it;
};

} // namespace

namespace {

// Whether the character at `offset` is ASCII and a cluster of its own: the next is ASCII too (and not
// the line feed of a CR LF) or there is none. No ASCII character joins a cluster with another, and
// none of the characters that do (marks, joiners, prepend characters) is ASCII.
bool asciiClusterAt(const UString& text, int32_t offset)
{
    // Example: at the CR of a CR LF pair this returns false, which leaves the pair to the break
    // iterator, where it forms one two-unit cluster.
    const char16_t c = text.charAt(offset);
    if (c >= 0x80) {
        return false;
    }
    if (offset + 1 >= text.length()) {
        return true;
    }
    const char16_t next = text.charAt(offset + 1);
    return next < 0x80 && !(c == u'\r' && next == u'\n');
}

// A single scalar that is not cased and that case mapping leaves as it is (Han, kana, digits,
// punctuation): neither uppercase nor lowercase, without mapping its case to find out.
bool caselessScalar(const UString& text, int32_t start, int32_t end)
{
    // moveIndex32 steps one code point, so a surrogate pair counts as one scalar, and any cluster
    // of two or more scalars is left to case mapping.
    if (end != text.moveIndex32(start, 1)) {
        return false;
    }
    const UChar32 c = text.char32At(start);
    return !u_hasBinaryProperty(c, UCHAR_CASED) && !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEMAPPED);
}

// A single ASCII character: its case is plain.
bool isAscii(const UString& text, int32_t start, int32_t end)
{
    return end == start + 1 && text.charAt(start) < 0x80;
}

} // namespace

int32_t clusterCount(const UString& text)
{
    return clusterCount(text, 0, text.length());
}

int32_t clusterCount(const UString& text, int32_t start, int32_t end)
{
    if (end <= start) {
        return 0;
    }
    ClusterWalk walk(text);
    int32_t count = 0;
    // Each boundary before end closes one cluster, and the +1 counts the cluster that reaches or
    // crosses end. Example: "ab" over [0, 2] sees boundary 1 only and returns 2; a two-unit
    // cluster cut to [0, 1] sees no boundary and returns 1.
    for (int32_t p = walk->following(start); p != icu::BreakIterator::DONE && p < end; p = walk->next()) {
        ++count;
    }
    return count + 1;
}

int32_t advanceClusters(const UString& text, int32_t from, int32_t n)
{
    // With nothing to move, or when already at the end, from is returned, clamped to the text
    // length.
    if (n <= 0 || from >= text.length()) {
        return std::min(from, text.length());
    }
    ClusterWalk walk(text);
    // When from lies inside a cluster, the first step reaches that cluster's end, so the partial
    // cluster counts as one. Example: a, e, U+0301 from 0 with n 2 steps to 1 and then 3; with n 5
    // it reaches DONE and returns 3.
    int32_t p = walk->following(from);
    for (int32_t i = 1; i < n && p != icu::BreakIterator::DONE; ++i) {
        p = walk->next();
    }
    return p == icu::BreakIterator::DONE ? text.length() : p;
}

int32_t retreatClusters(const UString& text, int32_t from, int32_t n)
{
    if (n <= 0 || from <= 0) {
        return std::max(from, 0);
    }
    ClusterWalk walk(text);
    int32_t p = walk->preceding(from);
    // Stops at 0, where a further step could only report DONE; DONE and a negative from both end
    // at 0.
    for (int32_t i = 1; i < n && p != icu::BreakIterator::DONE && p > 0; ++i) {
        p = walk->previous();
    }
    return p == icu::BreakIterator::DONE ? 0 : p;
}

int32_t clusterEnd(const UString& text, int32_t from)
{
    return advanceClusters(text, from, 1);
}

void forEachCluster(const UString& text, Range range, const std::function<bool(int32_t, int32_t)>& visit)
{
    const int32_t end = std::min(range.end, text.length());
    if (range.start >= end) {
        return;
    }
    // Created lazily, so ranges of plain ASCII never set up the break iterator.
    std::optional<ClusterWalk> walk;
    bool walkIsAtStart = false; // the break iterator stands at `start`
    for (int32_t start = range.start; start < end;) {
        int32_t stop = 0;
        if (asciiClusterAt(text, start)) {
            stop = start + 1;
            walkIsAtStart = false;
        } else {
            if (!walk) {
                walk.emplace(text);
            }
            // After a cluster that came from the iterator, the iterator already stands at start,
            // so next() continues from there. After an ASCII step its position is stale, so
            // following(start) searches again.
            const int32_t p = walkIsAtStart ? (*walk)->next() : (*walk)->following(start);
            walkIsAtStart = true;
            // A cluster that runs past the range end is cut at end. Example: a, e, U+0301, b over
            // [0, 4] visits [0, 1], then [1, 3] from the iterator, then [3, 4].
            stop = (p == icu::BreakIterator::DONE || p > end) ? end : p;
        }
        stop = std::min(stop, end);
        if (!visit(start, stop) || stop == end) {
            return;
        }
        start = stop;
    }
}

bool isLetter(const UString& text, int32_t start)
{
    // The ASCII shortcut gives the property's answer, since the Latin letters are the only
    // Alphabetic ASCII characters. An offset at or past the end is never a letter.
    if (start < text.length() && text.charAt(start) < 0x80) {
        const char16_t c = text.charAt(start);
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    return start < text.length() && u_hasBinaryProperty(text.char32At(start), UCHAR_ALPHABETIC);
}

bool isNumber(const UString& text, int32_t start)
{
    // Among ASCII characters only the digits have a numeric type, so this shortcut matches the
    // property.
    if (start < text.length() && text.charAt(start) < 0x80) {
        return text.charAt(start) >= u'0' && text.charAt(start) <= u'9';
    }
    return start < text.length() &&
           u_getIntPropertyValue(text.char32At(start), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespace(const UString& text, int32_t start)
{
    return start < text.length() && u_hasBinaryProperty(text.char32At(start), UCHAR_WHITE_SPACE);
}

namespace {

bool singleScalar(const UString& text, int32_t start, int32_t end)
{
    // U16_LENGTH is 2 for a supplementary code point, so a surrogate pair alone spans [start,
    // start + 2).
    return start < end && start + U16_LENGTH(text.char32At(start)) == end;
}

} // namespace

bool isCased(const UString& text, int32_t start, int32_t end)
{
    // The checks run from cheapest to dearest. Only a multi-scalar cluster, or a single scalar
    // that is uncased but changes under case mapping, reaches the final mapping, which counts the
    // cluster as cased when either mapping changes it. Example: e with U+0301 changes when
    // uppercased, so it is cased.
    if (isAscii(text, start, end)) {
        const char16_t c = text.charAt(start);
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    if (singleScalar(text, start, end) && u_hasBinaryProperty(text.char32At(start), UCHAR_CASED)) {
        return true;
    }
    if (caselessScalar(text, start, end)) {
        return false;
    }
    const UString cluster = slice(text, start, end);
    return uppercased(cluster) != cluster || lowercased(cluster) != cluster;
}

bool isUppercase(const UString& text, int32_t start, int32_t end)
{
    if (isAscii(text, start, end)) {
        return text.charAt(start) >= u'A' && text.charAt(start) <= u'Z';
    }
    // A single cased scalar without the Uppercase property, such as é, is not decided here; it
    // falls through to the mapping, and uppercasing it changes it.
    if (singleScalar(text, start, end) && u_hasBinaryProperty(text.char32At(start), UCHAR_UPPERCASE)) {
        return true;
    }
    if (caselessScalar(text, start, end)) {
        return false;
    }
    const UString cluster = slice(text, start, end);
    // Uncased clusters also map to themselves, hence the added isCased test. Example: E with
    // U+0301 is unchanged by uppercasing but changed by lowercasing, so it counts as uppercase.
    return uppercased(cluster) == cluster && isCased(text, start, end);
}

bool isLowercase(const UString& text, int32_t start, int32_t end)
{
    if (isAscii(text, start, end)) {
        return text.charAt(start) >= u'a' && text.charAt(start) <= u'z';
    }
    if (singleScalar(text, start, end) && u_hasBinaryProperty(text.char32At(start), UCHAR_LOWERCASE)) {
        return true;
    }
    if (caselessScalar(text, start, end)) {
        return false;
    }
    const UString cluster = slice(text, start, end);
    return lowercased(cluster) == cluster && isCased(text, start, end);
}

bool isPunctuation(UChar32 c)
{
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}

bool isWhitespaceOrNewline(UChar32 c)
{
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

bool isLineTerminator(UChar32 c)
{
    // VT and FF are white space but not terminators, so they never end a line.
    return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

Range lineRange(const UString& text, Range range)
{
    const int32_t length = text.length();
    int32_t start = std::clamp(range.start, 0, length);
    while (start > 0 && !isLineTerminator(text.charAt(start - 1))) {
        --start;
    }
    // Using the range's last unit keeps a range that already ends after its terminator from
    // spilling into the next line. Example: in "ab\r\ncd", both {1, 1} and {0, 4} give {0, 4}.
    int32_t end = range.length() > 0 ? range.end - 1 : range.start;
    end = std::clamp(end, 0, length);
    while (end < length && !isLineTerminator(text.charAt(end))) {
        ++end;
    }
    if (end < length) {
        // A CR LF pair counts as one terminator. When the text has no final terminator, end stays
        // at the length.
        end += (text.charAt(end) == 0x0D && end + 1 < length && text.charAt(end + 1) == 0x0A) ? 2 : 1;
    }
    return {start, end};
}

bool isBlank(const UString& text, Range range)
{
    // Steps by code point, so a surrogate pair is read whole. An empty range is blank.
    for (int32_t i = range.start; i < range.end;) {
        const UChar32 c = text.char32At(i);
        if (!isWhitespaceOrNewline(c)) {
            return false;
        }
        i += U16_LENGTH(c);
    }
    return true;
}

LineIndex::LineIndex(const UString& text) : m_text(text)
{
    const int32_t length = text.length();
    m_starts.push_back(0);
    // Every terminator is a single BMP unit, so this unit-by-unit scan never matches half of a
    // surrogate pair.
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = text.charAt(i);
        if (!isLineTerminator(c)) {
            continue;
        }
        // The LF of a CR LF pair is skipped so the pair opens one new line. Example: "a\r\nb\n"
        // gives starts 0, 3 and 5: three lines, the last one empty.
        if (c == 0x0D && i + 1 < length && text.charAt(i + 1) == 0x0A) {
            ++i;
        }
        m_starts.push_back(i + 1);
    }
    const int32_t lines = count();
    m_blank.resize(lines);
    m_nonBlankBefore.resize(lines);
    m_nonBlankAfter.resize(lines);
    for (int32_t n = 0; n < lines; ++n) {
        m_blank[n] = detail::isBlank(text, line(n));
        // Each line gets the last non-blank line seen so far, or -1 before any; the pass below
        // does the same from the end. Example: blank flags F, T, T, F give before 0, 0, 0, 3 and
        // after 0, 3, 3, 3.
        m_nonBlankBefore[n] = m_blank[n] ? (n > 0 ? m_nonBlankBefore[n - 1] : -1) : n;
    }
    for (int32_t n = lines - 1; n >= 0; --n) {
        m_nonBlankAfter[n] = m_blank[n] ? (n + 1 < lines ? m_nonBlankAfter[n + 1] : -1) : n;
    }
}

int32_t LineIndex::lineOf(int32_t offset) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), std::max(offset, 0));
    return static_cast<int32_t>(after - m_starts.begin()) - 1;
}

Range LineIndex::line(int32_t line) const
{
    // Requires 0 <= line < count(); the last line runs to the end of the text.
    const int32_t end = line + 1 < count() ? m_starts[line + 1] : m_text.length();
    return {m_starts[line], end};
}

Range LineIndex::lineHolding(Range range) const
{
    // Uses the range's last unit, as lineRange does, so a range that ends after its terminator
    // stays on its own line.
    const int32_t last = range.length() > 0 ? range.end - 1 : range.start;
    return {line(lineOf(range.start)).start, line(lineOf(last)).end};
}

int hexDigitValue(UChar32 c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string_view trimmedBytes(std::string_view bytes, std::string_view set)
{
    const size_t start = bytes.find_first_not_of(set);
    if (start == std::string_view::npos) {
        // When every byte is trimmed, or there are none, the result is an empty view at the end of
        // the input, still pointing into it.
        return bytes.substr(bytes.size());
    }
    return bytes.substr(start, bytes.find_last_not_of(set) - start + 1);
}

bool inTrimSet(UChar32 c, TrimSet set)
{
    switch (set) {
    case TrimSet::WhitespaceAndNewlines:
        return isWhitespaceOrNewline(c);
    case TrimSet::WhitespaceNewlinesAndPunctuation:
        return isWhitespaceOrNewline(c) || isPunctuation(c);
    case TrimSet::SpacesAndTabs:
        return c == 0x20 || c == 0x09;
    case TrimSet::Blanks:
        // Tab plus space separators only, so line breaks and U+2028 and U+2029 are kept.
        return c == 0x09 || U_GET_GC_MASK(c) & U_GC_ZS_MASK;
    }
    return false;
}

Range trimmedRange(const UString& text, Range range, TrimSet set)
{
    int32_t start = range.start;
    int32_t end = range.end;
    while (start < end) {
        const UChar32 c = text.char32At(start);
        if (!inTrimSet(c, set)) {
            break;
        }
        start += U16_LENGTH(c);
    }
    while (end > start) {
        // On a trailing low surrogate that follows a lead, char32At reads the whole pair, so both
        // units are removed together.
        const UChar32 c = text.char32At(end - 1);
        if (!inTrimSet(c, set)) {
            break;
        }
        end -= U16_LENGTH(c);
    }
    return {start, end};
}

UString trimmed(const UString& text, TrimSet set)
{
    const Range r = trimmedRange(text, {0, text.length()}, set);
    return slice(text, r.start, r.end);
}

UString lowercased(const UString& text)
{
    UString copy(text);
    // Root-locale full case mapping applies no language-specific rules.
    copy.toLower(icu::Locale::getRoot());
    return copy;
}

UString uppercased(const UString& text)
{
    UString copy(text);
    // Full mapping can change the length: "ß" uppercases to "SS".
    copy.toUpper(icu::Locale::getRoot());
    return copy;
}

} // namespace VarnoletCore::detail
