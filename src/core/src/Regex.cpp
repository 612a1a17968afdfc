/*
 * Wraps compiled ICU patterns; an uncompilable pattern aborts the program. Each search gets a time
 * limit scaled by the length it covers. It can also charge a thread-local SearchBudget through
 * ICU's match callback. Search walks find() over a region, Tries makes single anchored tries at
 * chosen starts under one shared limit, and both copy results into Match. SearchBudget and
 * WholeTextSearches are scopes that save the outer thread-local value and restore it on
 * destruction, so they must end in reverse order of creation on their own thread.
 */
#include "Regex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <unicode/uniset.h>

namespace VarnoletCore::detail {

namespace {

// The innermost live budget of this thread; a Search or Tries finds it here when it runs, and
// nothing is charged while it is null.
thread_local SearchBudget* currentBudget = nullptr;
thread_local bool wholeTextSearches = false;

} // namespace

int32_t TimeLimit::forLength(int64_t length) const
{
    // Base plus perThousand units per thousand of length, e.g. base 100, perThousand 50 and length
    // 20000 give 100 + 1000 = 1100. A negative length counts as 0, and the result is capped at the
    // int32 maximum that ICU takes.
    const int64_t limit = base + int64_t(perThousand) * std::max<int64_t>(length, 0) / 1000;
    return int32_t(std::min<int64_t>(limit, std::numeric_limits<int32_t>::max()));
}

SearchBudget::SearchBudget(int32_t limit) : m_remaining(limit), m_outer(currentBudget)
{
    currentBudget = this;
}

SearchBudget::~SearchBudget()
{
    currentBudget = m_outer;
}

const SearchBudget* SearchBudget::current()
{
    return currentBudget;
}

bool SearchBudget::charge(int32_t units)
{
    m_remaining -= units;
    // The count may go below zero; it reports exhausted from the charge that brings it to zero,
    // e.g. 1 remaining minus 1 gives false.
    return m_remaining > 0;
}

WholeTextSearches::WholeTextSearches() : m_outer(wholeTextSearches)
{
    wholeTextSearches = true;
}

WholeTextSearches::~WholeTextSearches()
{
    wholeTextSearches = m_outer;
}

bool WholeTextSearches::active()
{
    return wholeTextSearches;
}

// ICU calls this during a match and stops the match when it returns false. The step count ICU
// passes is ignored: each call costs one unit of the shared budget.
UBool SearchBudget::tick(const void* context, int32_t)
{
    auto* budget = static_cast<SearchBudget*>(const_cast<void*>(context));
    --budget->m_remaining;
    return budget->m_remaining > 0;
}

namespace {

// A set in ICU's own terms, frozen for reading from any thread.
icu::UnicodeSet frozenSet(const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(UString(pattern), status);
    if (U_FAILURE(status)) {
        std::abort();
    }
    set.freeze();
    return set;
}

} // namespace

// ICU draws `\s` as White_Space and `\w` as below; case folding leaves both as they are.
bool isPatternSpace(UChar32 c)
{
    // ASCII fast path: space and 09 to 0D (tab, LF, VT, FF, CR), with no set lookup.
    if (c < 0x80) {
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    }
    static const icu::UnicodeSet space = frozenSet(u"[\\p{WhiteSpace}]");
    return space.contains(c);
}

bool isPatternWordCharacter(UChar32 c)
{
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    }
    static const icu::UnicodeSet word = frozenSet(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]");
    return word.contains(c);
}

// A plain number becomes a fixed limit with no per-length part, the same for any text length.
Regex::Regex(const char* utf8Pattern, uint32_t flags, const char* location, int line, int32_t timeLimit)
    : Regex(utf8Pattern, flags, location, line, TimeLimit{timeLimit, 0})
{
}

Regex::Regex(const char* utf8Pattern, uint32_t flags, const char* location, int line, TimeLimit timeLimit)
    : m_timeLimit(timeLimit)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    m_pattern.reset(icu::RegexPattern::compile(fromUtf8(utf8Pattern), flags, parseError, status));
    if (U_FAILURE(status) || !m_pattern) {
        std::fprintf(stderr, "Fatal error: %s:%d: regular expression does not compile (%s at offset %d)\n",
                     location, line, u_errorName(status), parseError.offset);
        std::abort();
    }
}

Regex::Search::Search(const Regex& regex, const UString& text, int32_t from, int32_t to, bool transparent)
{
    UErrorCode status = U_ZERO_ERROR;
    m_matcher.reset(regex.m_pattern->matcher(text, status));
    if (U_FAILURE(status) || !m_matcher) {
        m_failed = true;
        return;
    }
    const int32_t length = text.length();
    // From is clamped into [0, length]. A negative `to` means the end of the text, and any other
    // value is clamped into [from, length], so the region is never inverted, e.g. length 10, from
    // 12, to 5 gives 10..10.
    from = std::clamp(from, 0, length);
    to = to < 0 ? length : std::clamp(to, from, length);
    m_matcher->region(from, to, status);
    m_matcher->useTransparentBounds(transparent);
    // Sized by the region, not by the whole text.
    m_matcher->setTimeLimit(regex.m_timeLimit.forLength(to - from), status);
    // The budget is bound when the Search is made; one created later is not charged by this
    // search.
    if (currentBudget) {
        m_matcher->setMatchCallback(&SearchBudget::tick, currentBudget, status);
    }
    // A failure in any of the three calls above marks the search failed, and next() then returns
    // false without searching.
    m_failed = U_FAILURE(status);
}

bool Regex::Search::next()
{
    if (m_failed) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m_matcher->find(status);
    if (U_FAILURE(status)) {
        // U_REGEX_TIME_OUT, U_REGEX_STOPPED_BY_CALLER (a spent budget) and U_REGEX_STACK_OVERFLOW:
        // the search gives up, nothing more matches.
        m_failed = true;
        return false;
    }
    return found;
}

namespace {

Match currentMatch(const icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    Match match;
    match.range = {int32_t(matcher.start(status)), int32_t(matcher.end(status))};
    const int32_t count = matcher.groupCount();
    match.groups.reserve(count);
    match.participating.reserve(count);
    for (int32_t g = 1; g <= count; ++g) {
        const int32_t start = matcher.start(g, status);
        const int32_t end = matcher.end(g, status);
        // ICU gives start -1 for a group that took no part; it is recorded as an empty Range with
        // participating false.
        const bool took = start >= 0;
        match.groups.push_back(took ? Range{start, end} : Range{});
        match.participating.push_back(took);
    }
    return match;
}

} // namespace

Regex::Tries::Tries(const Regex& regex, const UString& text)
    : m_units(regex.m_timeLimit.forLength(text.length()))
{
    UErrorCode status = U_ZERO_ERROR;
    m_matcher.reset(regex.m_pattern->matcher(text, status));
    if (U_FAILURE(status) || !m_matcher) {
        m_failed = true;
        return;
    }
    // Every try starts ICU's clock anew, so the tries keep their own: each unit of time a try runs,
    // and each kTriesPerUnit tries, spend one unit of the limit for the whole text and of the budget.
    m_matcher->setMatchCallback(&Regex::Tries::tick, this, status);
    m_failed = U_FAILURE(status);
}

bool Regex::Tries::spend()
{
    // The budget is charged before the local count is tested, so both are spent on every call even
    // when one is already exhausted.
    const bool budgetLeft = !currentBudget || currentBudget->charge(1);
    return --m_units > 0 && budgetLeft;
}

UBool Regex::Tries::tick(const void* context, int32_t)
{
    return static_cast<Tries*>(const_cast<void*>(context))->spend();
}

std::optional<Match> Regex::Tries::at(int32_t start)
{
    if (m_failed) {
        return std::nullopt;
    }
    // Every kTriesPerUnit-th try spends a unit even when no try runs long enough for ICU to call
    // back. Once spent, m_failed stays set and every later try returns nothing.
    if (++m_tries == kTriesPerUnit) {
        m_tries = 0;
        if (!spend()) {
            m_failed = true;
            return std::nullopt;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    // lookingAt(start) resets the matcher to the whole text and makes the one try that find() makes
    // at `start`.
    const bool found = m_matcher->lookingAt(start, status);
    if (U_FAILURE(status)) {
        m_failed = true;
        return std::nullopt;
    }
    if (!found) {
        return std::nullopt;
    }
    return currentMatch(*m_matcher);
}

Match Regex::Search::current() const
{
    return currentMatch(*m_matcher);
}

std::optional<Match> Regex::firstMatchAt(const UString& text, const std::vector<int32_t>& starts) const
{
    std::optional<Match> first;
    forEachMatchAt(text, starts, [&](const Match& match) {
        first = match;
        return false;
    });
    return first;
}

UString Regex::replaceAllAt(const UString& text, const std::vector<int32_t>& starts,
                            const UString& replacement) const
{
    // Each match found at the given starts is replaced by the same `replacement` text.
    return replaced(
        text, [&](auto&& visit) { forEachMatchAt(text, starts, visit); },
        [&](const Match&) { return replacement; });
}

std::optional<Match> Regex::firstMatch(const UString& text, int32_t from, int32_t to) const
{
    // A fresh Search per call, so the time limit and the current budget are taken anew each time.
    Search search(*this, text, from, to);
    if (search.next()) {
        return search.current();
    }
    return std::nullopt;
}

std::vector<Match> Regex::allMatches(const UString& text, int32_t from, int32_t to) const
{
    std::vector<Match> out;
    forEachMatch(text, from, to, [&](const Match& m) {
        out.push_back(m);
        return true;
    });
    return out;
}

bool Regex::matches(const UString& text, int32_t from, int32_t to) const
{
    Search search(*this, text, from, to);
    return search.next();
}

bool Regex::matchesTransparent(const UString& text, int32_t from, int32_t to) const
{
    // Transparent bounds let lookaround and word boundaries see the text outside [from, to), while
    // the match itself stays inside.
    Search search(*this, text, from, to, true);
    return search.next();
}

UString Regex::replaceAll(const UString& text, const UString& replacement) const
{
    return replaceEach(text, [&](const Match&) { return replacement; });
}

} // namespace VarnoletCore::detail
