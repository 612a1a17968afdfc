/*
 * Every function passes outside text through DisplayText::cleaned. Labels are forced to plain-text
 * format, while tool tips, which lack that mode, are escaped and wrapped as rich text instead.
 */
#include "Plain.h"

#include "Theme.h"

#include "Values/DisplayText.h"

#include <QLabel>

namespace Plain {

QString text(const QString& text)
{
    return DisplayText::cleaned(text);
}

QString oneLine(const QString& text)
{
    return DisplayText::cleaned(text, DisplayText::Lines::one);
}

QString toolTip(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    // Tool tips have no plain-text mode: the text is escaped and marked as rich text, so Qt neither
    // guesses nor shows the entities themselves.
    QString escaped = DisplayText::cleaned(text).toHtmlEscaped();
    // Line breaks become <br> only after escaping, so the inserted tags are not escaped
    // themselves.
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<qt>") + escaped + QLatin1String("</qt>");
}

void setText(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(DisplayText::cleaned(text));
}

// Created without text; callers fill it through update(), which cleans it.
QLabel* label(const QFont& font, QWidget* parent)
{
    auto* made = new QLabel(parent);
    made->setFont(font);
    made->setTextFormat(Qt::PlainText);
    return made;
}

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color)
{
    QLabel* made = label(font);
    made->setWordWrap(true);
    made->setText(DisplayText::cleaned(text));
    Theme::setTextColor(*made, color);
    return made;
}

void update(QLabel& label, const QString& text)
{
    const QString shown = DisplayText::cleaned(text);
    // Compared first so that a per-tick call with unchanged text does not reset the label.
    if (label.text() != shown) {
        label.setText(shown);
    }
}

void updateToolTip(QWidget& widget, const QString& help)
{
    const QString tip = toolTip(help);
    if (widget.toolTip() != tip) {
        widget.setToolTip(tip);
    }
    // The plain cleaned help, not the escaped tool tip, so assistive tools read no markup.
    const QString description = DisplayText::cleaned(help);
    if (widget.accessibleDescription() != description) {
        widget.setAccessibleDescription(description);
    }
}

} // namespace Plain
