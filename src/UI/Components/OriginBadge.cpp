/*
 * Maps an item's origin to an application icon and a fallback glyph name. icon() asks the lookups
 * for an application, by URI scheme or, for the vault, by desktop id. It hands that application to
 * cached(), which loads the icon from a file path or the icon theme and stores only successful
 * loads by application id.
 */
#include "OriginBadge.h"

#include <QFileInfo>

OriginBadge::OriginBadge() : OriginBadge(Lookups{&Desktop::defaultApplication, &Desktop::application}) {}

OriginBadge::OriginBadge(Lookups lookups) : m_lookups(std::move(lookups)) {}

OriginBadge& OriginBadge::shared()
{
    // Made on the first call and never destroyed.
    static OriginBadge* badges = new OriginBadge();
    return *badges;
}

QIcon OriginBadge::icon(CodeItem::Origin origin)
{
    switch (origin) {
    case CodeItem::Origin::messages:
        return cached(m_lookups.byScheme(QStringLiteral("sms")));
    case CodeItem::Origin::mail:
        return cached(m_lookups.byScheme(QStringLiteral("mailto")));
    case CodeItem::Origin::vault: {
        QIcon found = cached(m_lookups.byId(QStringLiteral("com.bitwarden.desktop.desktop")));
        // The second desktop id is asked only when the first gives no usable icon.
        return found.isNull() ? cached(m_lookups.byId(QStringLiteral("bitwarden.desktop"))) : found;
    }
    case CodeItem::Origin::test:
        break;
    }
    return {};
}

QString OriginBadge::glyph(CodeItem::Origin origin)
{
    switch (origin) {
    case CodeItem::Origin::messages:
        return QStringLiteral("message.fill");
    case CodeItem::Origin::mail:
        return QStringLiteral("envelope.fill");
    case CodeItem::Origin::vault:
        return QStringLiteral("key.fill");
    case CodeItem::Origin::test:
        break;
    }
    return {};
}

QIcon OriginBadge::cached(const std::optional<Desktop::Application>& application)
{
    if (!application || application->id.isEmpty()) {
        return {};
    }
    if (const auto known = m_icons.constFind(application->id); known != m_icons.constEnd()) {
        return *known;
    }
    QIcon icon;
    if (QFileInfo(application->icon).isAbsolute()) {
        if (QFileInfo::exists(application->icon)) {
            icon = QIcon(application->icon);
        }
    } else if (!application->icon.isEmpty()) {
        icon = QIcon::fromTheme(application->icon);
    }
    // An icon that exists but renders no 16-pixel pixmap counts as a miss and is not stored, so a
    // later call tries again.
    if (icon.isNull() || icon.pixmap(16).isNull()) {
        return {};
    }
    m_icons.insert(application->id, icon);
    return icon;
}
