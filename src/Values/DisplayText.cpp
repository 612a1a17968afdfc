#include "Values/DisplayText.h"

#include "Values/Characters.h"

#include <algorithm>

namespace {

bool removed(char16_t c)
{
    if (c == u'\n' || c == u'\t') {
        return false;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x00AD || c == 0x200B || c == 0x2060 || c == 0xFEFF;
}

bool breaksLine(char16_t c)
{
    return c == u'\n' || c == 0x2028 || c == 0x2029;
}

} // namespace

namespace DisplayText {

QString cleaned(const QString& text, Lines lines)
{
    const bool oneLine = lines == Lines::one;
    // None of the characters dealt with is a surrogate, so code units can be judged one at a time.
    // Most texts hold none of them: those are given back as they are, shared, not copied.
    if (std::none_of(text.cbegin(), text.cend(), [oneLine](QChar c) {
            return removed(c.unicode()) || (oneLine && breaksLine(c.unicode()));
        })) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (oneLine && breaksLine(c.unicode())) {
            out.append(u' ');
        } else if (!removed(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

QString bounded(const QString& text, std::size_t characters)
{
    const QString line = cleaned(text, Lines::one);
    if (Characters::count(line) <= characters) {
        return line;
    }
    if (characters == 0) {
        return {};
    }
    return Characters::prefix(line, characters - 1) + QChar(0x2026);
}

} // namespace DisplayText
