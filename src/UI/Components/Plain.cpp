#include "Plain.h"

#include "Model/Values/DisplayText.h"

#include <QLabel>

namespace Plain {

QString text(const QString& text)
{
    return DisplayText::cleaned(text);
}

QString toolTip(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    // Tool tips have no plain-text mode: the text is escaped and marked as rich text, so Qt neither
    // guesses nor shows the entities themselves.
    QString escaped = DisplayText::cleaned(text).toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<qt>") + escaped + QLatin1String("</qt>");
}

void setText(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(DisplayText::cleaned(text));
}

} // namespace Plain
