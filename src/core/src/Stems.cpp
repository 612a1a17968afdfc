#include "Stems.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace VarnoletCore::detail {

namespace {

// For every BMP code unit that is not a surrogate: its full case folding when that is one unit, else 0
// (it folds to more than one, or is a surrogate or U+0000). Built once: asking ICU whether a character
// changes when folded goes through its decomposition, which costs more than the whole scan.
const std::vector<char16_t>& singleUnitFoldings()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> folds(0x10000, 0);
        for (UChar32 c = 1; c < 0x10000; ++c) {
            if (U_IS_SURROGATE(c)) {
                continue;
            }
            const UChar unit = UChar(c);
            UChar folded[8];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = u_strFoldCase(folded, 8, &unit, 1, U_FOLD_CASE_DEFAULT, &status);
            if (U_SUCCESS(status) && length == 1) {
                folds[size_t(c)] = char16_t(folded[0]);
            }
        }
        return folds;
    }();
    return table;
}

} // namespace

int32_t foldedAt(const UString& text, int32_t offset, char16_t (&out)[8], int32_t& next)
{
    const char16_t unit = text.charAt(offset);
    if (unit < 0x80) {
        next = offset + 1;
        out[0] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
        return 1;
    }
    if (const char16_t single = singleUnitFoldings()[unit]; single != 0) {
        next = offset + 1;
        out[0] = single;
        return 1;
    }
    next = text.moveIndex32(offset, 1);
    const int32_t length = next - offset;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t folded = u_strFoldCase(reinterpret_cast<UChar*>(out), 8, text.getBuffer() + offset, length,
                                         U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        text.extract(offset, length, reinterpret_cast<UChar*>(out), 0);
        return length;
    }
    return folded;
}

Stems::Stems(std::initializer_list<const char*> utf8Stems) : Stems(std::vector<const char*>(utf8Stems)) {}

Stems::Stems(const std::vector<const char*>& utf8Stems)
{
    std::vector<std::u16string> stems;
    for (const char* stem : utf8Stems) {
        UString folded = fromUtf8(stem);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        stems.emplace_back(folded.getBuffer(), size_t(folded.length()));
    }
    // A text that begins with a stem begins with every shorter stem that begins it: only the
    // shortest is tried.
    std::sort(stems.begin(), stems.end());
    for (const std::u16string& stem : stems) {
        if (!m_stems.empty() && stem.compare(0, m_stems.back().size(), m_stems.back()) == 0) {
            continue;
        }
        m_stems.push_back(stem);
    }
    for (uint16_t index = 0; index < m_stems.size(); ++index) {
        const char16_t first = m_stems[index][0];
        if (first < 0x80) {
            m_ascii[first].push_back(index);
        } else {
            m_other.emplace_back(first, index);
        }
    }
    std::sort(m_other.begin(), m_other.end());
}

bool Stems::beginsAt(const UString& text, int32_t offset, const std::u16string& stem) const
{
    char16_t folded[8];
    size_t matched = 0;
    const int32_t length = text.length();
    while (matched < stem.size()) {
        if (offset >= length) {
            return false;
        }
        int32_t next = 0;
        const int32_t count = foldedAt(text, offset, folded, next);
        for (int32_t i = 0; i < count && matched < stem.size(); ++i, ++matched) {
            if (folded[i] != stem[matched]) {
                return false;
            }
        }
        offset = next;
    }
    return true;
}

void Stems::find(const UString& text, std::vector<int32_t>& offsets) const
{
    const int32_t length = text.length();
    const char16_t* units = text.getBuffer();
    char16_t folded[8];
    for (int32_t offset = 0; offset < length;) {
        const char16_t unit = units[offset];
        char16_t first = 0;
        int32_t next = offset + 1;
        int32_t firstUnits = 1;
        if (unit < 0x80) {
            first = unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
        } else {
            firstUnits = foldedAt(text, offset, folded, next);
            first = folded[0];
        }
        // Most tries end at the second character: it is compared at once where both are ASCII and
        // the text's first character folded to one unit. One that folds to several («ﬁ», «ß»)
        // brings the stem's second unit itself, and the text's next character is compared later.
        const char16_t second =
            firstUnits == 1 && next < length && units[next] < 0x80 && first < 0x80
                ? (units[next] >= u'A' && units[next] <= u'Z' ? char16_t(units[next] + 32) : units[next])
                : 0;
        const auto begins = [&](uint16_t index) {
            const std::u16string& stem = m_stems[index];
            if (second != 0 && stem.size() > 1 && stem[1] < 0x80 && stem[1] != second) {
                return false;
            }
            return beginsAt(text, offset, stem);
        };
        bool found = false;
        if (first < 0x80) {
            const std::vector<uint16_t>& candidates = m_ascii[first];
            found = std::any_of(candidates.begin(), candidates.end(), begins);
        } else {
            auto it =
                std::lower_bound(m_other.begin(), m_other.end(), std::pair<char16_t, uint16_t>(first, 0));
            for (; !found && it != m_other.end() && it->first == first; ++it) {
                found = begins(it->second);
            }
        }
        if (found) {
            offsets.push_back(offset);
        }
        offset = next;
    }
}

} // namespace VarnoletCore::detail
