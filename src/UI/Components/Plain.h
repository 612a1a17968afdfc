#pragma once

#include <QString>

class QColor;
class QFont;
class QLabel;
class QWidget;

// Text from outside (service names, senders, previews, servers' answers) shown as plain text. Qt
// treats any text that looks like HTML as rich text in labels and tool tips, so an `<img src=file:…>`
// in a mail would load a local file and markup would restyle the view.
namespace Plain {

// The text as shown: without controls and bidirectional formatting (DisplayText::cleaned).
QString text(const QString& text);
// The same on one line, for accessible names and labels that do not wrap: line breaks and line and
// paragraph separators become spaces.
QString oneLine(const QString& text);
// A tool tip that shows `text` literally: escaped rich text, line breaks kept. Rich text for Qt's
// tool tip only: a widget's accessible description falls back to its tool tip as it stands, markup
// and all, so a widget's help goes on through updateToolTip, which gives it the plain description.
QString toolTip(const QString& text);
// Sets a label to plain text format and the cleaned text.
void setText(QLabel& label, const QString& text);

// For views updated in place, each tick: a plain-text label in the font; the cleaned text; and the
// help as the literal tool tip with the cleaned text as the accessible description (both none for
// an empty help), each set only when it differs from what is shown.
QLabel* label(const QFont& font, QWidget* parent = nullptr);
// A word-wrapping plain-text label with the cleaned text, in the font and text colour.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color);
void update(QLabel& label, const QString& text);
void updateToolTip(QWidget& widget, const QString& help);

} // namespace Plain
