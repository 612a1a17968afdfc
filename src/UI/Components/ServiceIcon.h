#pragma once

#include "Values/CodeItem.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/Monogram.h"

#include <QIcon>
#include <QPalette>
#include <QRectF>

#include <optional>

class OriginBadge;
class QPainter;

// The square tile that names the service of one item: its logo from the icon store when known
// (full-bleed, or on a white plate), else its monogram; and a small badge hanging over the lower
// right corner with the icon of the application the item came from. A test item shows the
// application's own icon, larger, with no badge. Asks the store and the badges afresh at each paint.
class ServiceIcon {
public:
    enum class Face { application, logo, monogram };

    struct Look {
        Face face = Face::monogram;
        std::optional<IconStore::Icon> logo;
        Monogram monogram;
        bool badge = false;
        QIcon badgeIcon;    // null: the badge is badgeGlyph on a plate
        QString badgeGlyph; // the plain source glyph
    };

    static constexpr qreal radiusRatio = 0.27;
    static constexpr qreal applicationRatio = 1.2;
    static constexpr qreal plateInsetRatio = 0.17;
    static constexpr qreal badgeRatio = 0.46;
    static constexpr qreal badgeShiftX = 0.13;
    static constexpr qreal badgeShiftY = 0.12;

    ServiceIcon(CodeItem item, qreal size, IconStore& icons, OriginBadge& badges);

    const CodeItem& item() const { return m_item; }
    qreal size() const { return m_size; }

    Look look() const;

    // Geometry around a tile whose top-left is at (0, 0).
    QRectF tileRect() const { return {0, 0, m_size, m_size}; }
    QRectF applicationRect() const;
    QRectF badgeRect() const;
    // The tile with what hangs over it: the application icon's and the badge's overhang.
    QRectF bounds() const;

    // Paints one look with the tile at `tile`.
    void paint(QPainter& painter, const QPointF& tile, const QPalette& palette) const;
    static void paint(QPainter& painter, const QRectF& tile, const Look& look, const QPalette& palette);

private:
    CodeItem m_item;
    qreal m_size;
    IconStore* m_icons;
    OriginBadge* m_badges;
};
