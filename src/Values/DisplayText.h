#pragma once

#include <QString>

// Text from outside (senders, subjects, mail and message texts, servers' answers) made safe to show:
// in a terminal, where control sequences would retitle or recolour it, and in the interface, where
// bidirectional controls could make a link or a sender read as something else.
namespace DisplayText {

// The text without C0 controls (except line feed and tab), DEL, C1 controls, and the bidirectional
// formatting characters (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069). Line feeds stay, so
// callers can show them as they choose.
QString cleaned(const QString& text);

} // namespace DisplayText
