/*
 * Counts and cuts UTF-8 text by grapheme clusters, and maps its case or trims it, each by
 * converting to the UString of Unicode.h, applying the detail routine and converting the result
 * back to UTF-8.
 */
#include <VarnoletCore/Text.h>

#include "Unicode.h"

#include <algorithm>
#include <climits>

namespace VarnoletCore::Text {

using namespace detail;

std::size_t count(std::string_view utf8)
{
    return static_cast<std::size_t>(clusterCount(fromUtf8(utf8)));
}

std::string prefix(std::string_view utf8, std::size_t clusters)
{
    const UString text = fromUtf8(utf8);
    // The count is clamped before narrowing to int32_t, so a huge request cannot wrap to a
    // negative count.
    const auto n = static_cast<int32_t>(std::min<std::size_t>(clusters, INT32_MAX));
    return toUtf8(text, 0, advanceClusters(text, 0, n));
}

std::string lowercased(std::string_view utf8)
{
    return toUtf8(detail::lowercased(fromUtf8(utf8)));
}

std::string uppercased(std::string_view utf8)
{
    return toUtf8(detail::uppercased(fromUtf8(utf8)));
}

std::string trimmed(std::string_view utf8)
{
    return toUtf8(detail::trimmed(fromUtf8(utf8), TrimSet::WhitespaceAndNewlines));
}

} // namespace VarnoletCore::Text
