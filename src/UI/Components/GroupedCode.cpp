#include "GroupedCode.h"

#include "Values/Characters.h"

#include <QChar>
#include <QList>

namespace {

bool isMark(char32_t point)
{
    switch (QChar::category(point)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Every character is a number: a numeric code point, followed only by the marks and variation
// selectors that belong to the same character.
bool allNumeric(const QString& text)
{
    bool first = true;
    for (const char32_t point : text.toUcs4()) {
        if (QChar::isNumber(point)) {
            first = false;
            continue;
        }
        const bool selector = (point >= 0xFE00 && point <= 0xFE0F) || (point >= 0xE0100 && point <= 0xE01EF);
        if (first || !(isMark(point) || selector)) {
            return false;
        }
    }
    return true;
}

} // namespace

QString groupedCode(const QString& code, bool wide)
{
    const std::size_t count = Characters::count(code);
    if (count <= 5 || count % 2 != 0 || !allNumeric(code)) {
        return code;
    }
    const QString first = Characters::prefix(code, count / 2);
    const QChar separator = wide ? QChar(0x2002) : QChar(0x2009);
    return first + separator + code.mid(first.size());
}
