#pragma once

#include <QString>

#include <cstddef>

// Text from outside (senders, subjects, mail and message texts, servers' answers) made safe to show:
// in a terminal, where control sequences would retitle or recolour it, and in the interface, where
// bidirectional controls could make a link or a sender read as something else and invisible
// characters could make two texts that differ look the same.
namespace DisplayText {

// Where the text goes: a view that shows line breaks, or one line (a label that does not wrap, an
// accessible name), in which a line or paragraph separator would still start a new line.
enum class Lines { many, one };

// The text without C0 controls (except line feed and tab), DEL, C1 controls, the bidirectional
// formatting characters (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the invisible
// U+00AD, U+200B, U+2060 and U+FEFF. The joiners U+200C and U+200D stay: scripts and emoji need them.
// With Lines::many line feeds stay, so callers can show them as they choose; with Lines::one every
// line feed, U+2028 and U+2029 becomes a space.
QString cleaned(const QString& text, Lines lines = Lines::many);

// Outside text shown as one line of bounded length (a server's words in a status): cleaned for one
// line, then cut to `characters` user-perceived characters, the last of them an ellipsis when cut.
QString bounded(const QString& text, std::size_t characters);

} // namespace DisplayText
