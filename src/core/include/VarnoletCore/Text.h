#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Character counting and case mapping shared by every part of Varnolet, so that the core and the
// application count the same "characters": extended grapheme clusters of UTF-8 text.
namespace VarnoletCore::Text {

// Number of extended grapheme clusters. Invalid UTF-8 sequences count as one character each.
std::size_t count(std::string_view utf8);

// The first `clusters` extended grapheme clusters, cut without an ellipsis.
std::string prefix(std::string_view utf8, std::size_t clusters);

// Root-locale case mapping (no Turkish dotless i, no locale of the machine).
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

// Trims white space and line breaks (Unicode category Z, U+000A to U+000D and U+0085) at both ends.
std::string trimmed(std::string_view utf8);

} // namespace VarnoletCore::Text
