#pragma once

#include <QString>

#include <cstddef>

// Characters as users see them (extended grapheme clusters), counted exactly as the core counts
// them, for the texts the application cuts to length: previews, snippets, recovery copies.
namespace Characters {

std::size_t count(const QString& text);

// The first `clusters` characters, cut without an ellipsis; a shorter text whole.
QString prefix(const QString& text, std::size_t clusters);

// Lower-cased with the root locale, as the core lower-cases senders and addresses.
QString lowercased(const QString& text);

} // namespace Characters
