#include "Characters.h"

#include <VarnoletCore/Text.h>

namespace Characters {

std::size_t count(const QString& text)
{
    return VarnoletCore::Text::count(text.toStdString());
}

QString prefix(const QString& text, std::size_t clusters)
{
    // Fewer UTF-16 units than clusters asked for: nothing to cut, and no conversion needed.
    if (std::size_t(text.size()) <= clusters) {
        return text;
    }
    return QString::fromStdString(VarnoletCore::Text::prefix(text.toStdString(), clusters));
}

QString lowercased(const QString& text)
{
    return QString::fromStdString(VarnoletCore::Text::lowercased(text.toStdString()));
}

} // namespace Characters
