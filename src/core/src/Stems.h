#pragma once

// The literal beginnings of a case-insensitive pattern's matches, found without running the pattern.
//
// ICU matches a case-insensitive literal by comparing the full case folding of the text with the
// folded literal, so a match that begins with a literal begins where the folded text does: «CODE» and
// «Code» alike, the Kelvin sign as «k», «ß» as «ss», «ﬁ» as «fi». Scanning the folded text for the
// stems costs nanoseconds a character, where trying a long alternation at every offset costs about a
// microsecond.

#include "Unicode.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace VarnoletCore::detail {

class Stems {
public:
    // The stems as UTF-8, in any case; each is folded as ICU folds a case-insensitive literal.
    Stems(std::initializer_list<const char*> utf8Stems);
    explicit Stems(const std::vector<const char*>& utf8Stems);

    // Appends every offset where the folded text begins with a stem, in increasing order. The offsets
    // are those of code points, stepped through from the text start as a search steps through it.
    void find(const UString& text, std::vector<int32_t>& offsets) const;

private:
    bool beginsAt(const UString& text, int32_t offset, const std::u16string& stem) const;

    std::vector<std::u16string> m_stems;
    // The stems by their first folded code unit: ASCII in a table, the rest in a sorted list.
    std::array<std::vector<uint16_t>, 128> m_ascii;
    std::vector<std::pair<char16_t, uint16_t>> m_other;
};

// The full case folding of the code point at `offset` into `out` (at most 3 code points, so 6 units);
// returns the number of units, and sets `next` to the offset of the following code point.
int32_t foldedAt(const UString& text, int32_t offset, char16_t (&out)[8], int32_t& next);

} // namespace VarnoletCore::detail
