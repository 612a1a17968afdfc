#include "Regex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace VarnoletCore::detail {

namespace {

thread_local SearchBudget* currentBudget = nullptr;

} // namespace

int32_t TimeLimit::forLength(int64_t length) const
{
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

UBool SearchBudget::tick(const void* context, int32_t)
{
    auto* budget = static_cast<SearchBudget*>(const_cast<void*>(context));
    --budget->m_remaining;
    return budget->m_remaining > 0;
}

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
    from = std::clamp(from, 0, length);
    to = to < 0 ? length : std::clamp(to, from, length);
    m_matcher->region(from, to, status);
    m_matcher->useTransparentBounds(transparent);
    m_matcher->setTimeLimit(regex.m_timeLimit.forLength(to - from), status);
    if (currentBudget) {
        m_matcher->setMatchCallback(&SearchBudget::tick, currentBudget, status);
    }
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

Match Regex::Search::current() const
{
    UErrorCode status = U_ZERO_ERROR;
    Match match;
    match.range = {m_matcher->start(status), m_matcher->end(status)};
    const int32_t count = m_matcher->groupCount();
    match.groups.reserve(count);
    match.participating.reserve(count);
    for (int32_t g = 1; g <= count; ++g) {
        const int32_t start = m_matcher->start(g, status);
        const int32_t end = m_matcher->end(g, status);
        const bool took = start >= 0;
        match.groups.push_back(took ? Range{start, end} : Range{});
        match.participating.push_back(took);
    }
    return match;
}

std::optional<Match> Regex::firstMatch(const UString& text, int32_t from, int32_t to) const
{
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
    Search search(*this, text, from, to, true);
    return search.next();
}

UString Regex::replaceAll(const UString& text, const UString& replacement) const
{
    return replaceEach(text, [&](const Match&) { return replacement; });
}

} // namespace VarnoletCore::detail
