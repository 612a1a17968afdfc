#include "Values/DisplayText.h"

namespace {

bool removed(char16_t c)
{
    if (c == u'\n' || c == u'\t') {
        return false;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

namespace DisplayText {

QString cleaned(const QString& text)
{
    // None of the removed characters is a surrogate, so code units can be judged one at a time.
    // Most texts hold none of them: those are given back as they are, shared, not copied.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return removed(c.unicode()); })) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!removed(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

} // namespace DisplayText
