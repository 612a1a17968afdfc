#pragma once

// Compiled ICU regular expressions as shared constants, searched over UTF-16 text.
//
// Each constant is meant to live in a function-local static: compiled once, on first use, and then
// only read (a compiled RegexPattern is thread-safe; every search makes its own matcher). Every
// search runs under a time limit, because the texts come from outside (mail, messages) and some
// patterns are super-linear on hostile input; a search that runs out of time counts as no match.
//
// ICU counts that time in steps of its engine (one unit is 10,000 steps, roughly a tenth of a
// millisecond), and counts it over the whole life of one matcher: all the matches of one enumeration
// share one limit. A fixed limit therefore cuts an ordinary long text short, so a limit can grow with
// the length of the region searched.

#include "Unicode.h"

#include <unicode/regex.h>

#include <memory>
#include <optional>
#include <vector>

namespace VarnoletCore::detail {

// ICU's own unit of time, for one search.
inline constexpr int32_t kDefaultSearchTimeLimit = 400;

// The time limit of one search: `base` units, plus `perThousand` units for every 1,000 UTF-16 code
// units of the region searched, so that a pattern whose cost on ordinary text grows with the text
// keeps its margin at any length.
struct TimeLimit {
    int32_t base = kDefaultSearchTimeLimit;
    int32_t perThousand = 0;

    int32_t forLength(int64_t length) const;
};

struct Match {
    Range range;
    std::vector<Range> groups;       // groups[0] is group 1
    std::vector<bool> participating; // whether group i + 1 took part in the match

    bool hasGroup(int group) const
    {
        return group >= 1 && static_cast<size_t>(group) <= groups.size() && participating[group - 1];
    }
    Range group(int group) const { return group == 0 ? range : groups.at(group - 1); }
    UString text(const UString& haystack, int group = 0) const
    {
        const Range r = this->group(group);
        return slice(haystack, r.start, r.end);
    }
};

// A budget of engine time shared by every search that this thread makes while the budget lives, in
// the units of the per-search time limit. The per-search limit bounds one search; a parse that runs
// many searches over one outside text (one per link of a mail, say) needs a bound on their sum too.
// Once the budget is spent, every search that runs that long again gives up as on a time-out. Budgets
// nest; the innermost one counts.
class SearchBudget {
public:
    explicit SearchBudget(int32_t limit);
    ~SearchBudget();
    SearchBudget(const SearchBudget&) = delete;
    SearchBudget& operator=(const SearchBudget&) = delete;

    bool spent() const { return m_remaining <= 0; }
    int32_t remaining() const { return m_remaining; }
    // Takes `units` off the budget; false once it is spent.
    bool charge(int32_t units);

    // The innermost budget of this thread, or none.
    static const SearchBudget* current();

    // The ICU match callback, called once per unit of time a search runs; false stops the search.
    static UBool tick(const void* context, int32_t steps);

private:
    int32_t m_remaining;
    SearchBudget* m_outer;
};

// While one lives on this thread, every search that a prefilter narrows to the offsets where a match
// can start (Regex::forEachMatchAt) searches the whole text instead, as the plain pattern does: the
// reference that the narrowed searches are compared with in tests and measured against in benchmarks.
class WholeTextSearches {
public:
    WholeTextSearches();
    ~WholeTextSearches();
    WholeTextSearches(const WholeTextSearches&) = delete;
    WholeTextSearches& operator=(const WholeTextSearches&) = delete;

    static bool active();

private:
    bool m_outer;
};

// The classes `\s` and `\w` of these patterns (with or without case folding), for code that decides a
// pattern's match without the engine.
bool isPatternSpace(UChar32 c);
bool isPatternWordCharacter(UChar32 c);

class Regex {
public:
    // `location` and `line` name the constant's home; a pattern that does not compile is a
    // programming error and stops the process there, reporting that place.
    Regex(const char* utf8Pattern, uint32_t flags, const char* location, int line,
          int32_t timeLimit = kDefaultSearchTimeLimit);
    Regex(const char* utf8Pattern, uint32_t flags, const char* location, int line, TimeLimit timeLimit);

    // The first match inside [from, to) (to < 0: the text end). Bounds are opaque and anchoring, but
    // ICU 72 lets look-behind see past an opaque region start ("(?<!x)y" finds nothing in the region
    // "y" of "xy"): where that matters, search a copy of the piece instead.
    std::optional<Match> firstMatch(const UString& text, int32_t from = 0, int32_t to = -1) const;
    std::vector<Match> allMatches(const UString& text, int32_t from = 0, int32_t to = -1) const;
    bool matches(const UString& text, int32_t from = 0, int32_t to = -1) const;
    // As matches(), but with transparent bounds: look-around and word boundaries see the text outside
    // [from, to), while a match still lies inside it. A search narrowed to the part of a longer piece
    // where a match can be then answers as the search over the whole piece would.
    bool matchesTransparent(const UString& text, int32_t from, int32_t to) const;
    // Every match replaced by `replacement`, taken literally. Empty matches are replaced too.
    UString replaceAll(const UString& text, const UString& replacement) const;
    // Every match replaced by `replace(match)`, a UString; the text between matches is copied as it is.
    template <typename Replace> UString replaceEach(const UString& text, Replace&& replace) const;

    // Calls `visit(match)` for every match in order; `visit` returns false to stop early.
    template <typename Visit>
    void forEachMatch(const UString& text, int32_t from, int32_t to, Visit&& visit) const;

    // The matches of the search over the whole text, found by trying the pattern only at `starts`:
    // offsets in increasing order, among them every offset where a match can begin (a prefilter's
    // finding: a superset is fine). Each try is the whole-text search's own try at that offset (it sees
    // the whole text, and "^" anchors at the text start only); tries inside a previous match, or at
    // an empty one, are skipped as that search skips them. Tries share the pattern's time limit for
    // the whole text, and the running budget: every unit of time a try runs spends one unit, and so do
    // every kTriesPerUnit tries, so that a flood of cheap tries is bounded too. Under WholeTextSearches,
    // the plain search.
    template <typename Visit>
    void forEachMatchAt(const UString& text, const std::vector<int32_t>& starts, Visit&& visit) const;
    std::optional<Match> firstMatchAt(const UString& text, const std::vector<int32_t>& starts) const;
    // Every match found as forEachMatchAt finds them replaced by `replacement`, taken literally.
    UString replaceAllAt(const UString& text, const std::vector<int32_t>& starts,
                         const UString& replacement) const;

    // Tries that cost one unit of time: a try at a likely offset takes some tens to a few hundred of
    // ICU's steps, of which a unit holds 10,000.
    static constexpr int32_t kTriesPerUnit = 100;

    // The whole-text search's tries at chosen offsets, for a caller that walks the offsets itself.
    class Tries;

private:
    class Search;

    // `text` with every match that `forEach(visit)` visits replaced by `replace(match)`.
    template <typename ForEach, typename Replace>
    static UString replaced(const UString& text, ForEach&& forEach, Replace&& replace);
    std::unique_ptr<icu::RegexPattern> m_pattern;
    TimeLimit m_timeLimit;
};

// One running search: a matcher over the text, restricted to a region.
class Regex::Search {
public:
    Search(const Regex& regex, const UString& text, int32_t from, int32_t to, bool transparent = false);
    // Advances to the next match; false at the end, on a time-out or on any other engine failure.
    bool next();
    Match current() const;

private:
    std::unique_ptr<icu::RegexMatcher> m_matcher;
    bool m_failed = false;
};

// The whole-text search's tries at chosen offsets, one matcher for all of them.
class Regex::Tries {
public:
    Tries(const Regex& regex, const UString& text);
    // The match of the try at `start`, or nothing; nothing for good once time or the budget ran out.
    std::optional<Match> at(int32_t start);
    bool gaveUp() const { return m_failed; }

private:
    // One unit of time spent; false once the limit or the budget is.
    bool spend();
    static UBool tick(const void* context, int32_t steps);

    std::unique_ptr<icu::RegexMatcher> m_matcher;
    int32_t m_units = 0; // left of the time limit for the whole text, in ICU's units
    int32_t m_tries = 0;
    bool m_failed = false;
};

template <typename Visit>
void Regex::forEachMatchAt(const UString& text, const std::vector<int32_t>& starts, Visit&& visit) const
{
    if (WholeTextSearches::active()) {
        forEachMatch(text, 0, -1, visit);
        return;
    }
    if (starts.empty()) {
        return; // no matcher made for a text the pattern cannot start in
    }
    Tries tries(*this, text);
    int32_t next = 0; // where the whole-text search would try next
    for (const int32_t start : starts) {
        if (start < next) {
            continue;
        }
        const std::optional<Match> match = tries.at(start);
        if (!match) {
            if (tries.gaveUp()) {
                return;
            }
            continue;
        }
        if (!visit(*match)) {
            return;
        }
        // After an empty match the search moves on by one code point, as ICU does.
        next = match->range.length() > 0 ? match->range.end : text.moveIndex32(match->range.end, 1);
        if (match->range.length() == 0 && next == match->range.end) {
            return; // an empty match at the text end
        }
    }
}

template <typename Visit>
void Regex::forEachMatch(const UString& text, int32_t from, int32_t to, Visit&& visit) const
{
    Search search(*this, text, from, to);
    while (search.next()) {
        if (!visit(search.current())) {
            return;
        }
    }
}

template <typename ForEach, typename Replace>
UString Regex::replaced(const UString& text, ForEach&& forEach, Replace&& replace)
{
    // Room for the whole text at once: appending piece by piece would copy it again and again.
    UString out(text.length(), 0, 0);
    int32_t copied = 0;
    bool replacedAny = false;
    forEach([&](const Match& m) {
        out.append(text, copied, m.range.start - copied);
        out.append(replace(m));
        copied = m.range.end;
        replacedAny = true;
        return true;
    });
    if (!replacedAny) {
        return text;
    }
    out.append(text, copied, text.length() - copied);
    return out;
}

template <typename Replace> UString Regex::replaceEach(const UString& text, Replace&& replace) const
{
    return replaced(
        text, [&](auto&& visit) { forEachMatch(text, 0, -1, visit); }, replace);
}

} // namespace VarnoletCore::detail
