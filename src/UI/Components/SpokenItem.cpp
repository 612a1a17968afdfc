/*
 * Builds the spoken parts of an item and joins them into one accessible name.
 */
#include "SpokenItem.h"

#include "UI/Components/CodeText.h"

namespace SpokenItem {

namespace {

namespace Text {
const QString locked = QStringLiteral("Locked");
const QString signInLink = QStringLiteral("Sign-in link");
const QString separator = QStringLiteral(", ");
} // namespace Text

} // namespace

QStringList what(const CodeItem& item, bool locked)
{
    // A code is spoken in preference to a link.
    if (!item.code.isEmpty()) {
        return {locked ? Text::locked : CodeText{item.code}.accessibleName()};
    }
    if (!item.link) {
        return {};
    }
    // A link without a host gives an empty second part, which name drops.
    return {Text::signInLink, QString::fromStdString(item.link->host().value_or(std::string()))};
}

QString name(const QStringList& parts)
{
    QStringList shown = parts;
    shown.removeAll(QString());
    return shown.join(Text::separator);
}

} // namespace SpokenItem
