#pragma once

#include "Values/CodeItem.h"
#include "System/Desktop.h"

#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

// The icon of the application an item came from, for the badge on its service tile: the desktop's
// default application for "sms" links (messages) and for "mailto" links (mail), asked for at each
// call (the desktop keeps its answers until the user's choices change), and the Bitwarden desktop
// entry (vault). Icons found are kept by desktop-file id; a miss is
// not kept, so an application installed later shows up on the next paint. With no application the
// badge is the source's plain glyph. Main thread.
class OriginBadge {
public:
    struct Lookups {
        std::function<std::optional<Desktop::Application>(const QString& scheme)> byScheme;
        std::function<std::optional<Desktop::Application>(const QString& desktopId)> byId;
    };

    OriginBadge(); // the desktop's own entries
    explicit OriginBadge(Lookups lookups);

    static OriginBadge& shared();

    // The application's icon; a null icon when none stands for the origin (test items have none).
    QIcon icon(CodeItem::Origin origin);
    // The glyph shown in place of a missing application's icon.
    static QString glyph(CodeItem::Origin origin);

private:
    QIcon cached(const std::optional<Desktop::Application>& application);

    Lookups m_lookups;
    QHash<QString, QIcon> m_icons; // by desktop-file id
};
