/*
 * Draws an item's service tile and its origin badge. look() gathers the logo from the IconStore by
 * domain and the badge's icon and glyph from OriginBadge. The static paint() draws any Look into a
 * tile rectangle: the brand tile for test items, otherwise the logo or monogram, then the badge at
 * the bottom-right.
 */
#include "ServiceIcon.h"

#include "UI/Components/BrandTile.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPainterPath tileShape(const QRectF& box)
{
    QPainterPath path;
    const qreal radius = box.width() * ServiceIcon::radiusRatio;
    path.addRoundedRect(box, radius, radius);
    return path;
}

void drawLogo(QPainter& painter, const QRectF& box, const IconStore::Icon& icon)
{
    const QPainterPath shape = tileShape(box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Filled before the clip and half a point lower, so it shows mostly as a thin band under the
    // tile's lower edge.
    painter.fillPath(shape.translated(0, 0.5), QColor(0, 0, 0, 31)); // the shadow, 12 %
    painter.setClipPath(shape);
    const QSizeF imageSize = icon.image.size();
    if (icon.fullBleed) {
        // Full-bleed logos cover the whole tile at their own aspect ratio; the clip cuts whatever
        // overflows the rounded shape.
        const QSizeF filled = imageSize.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(box.center() - QPointF(filled.width(), filled.height()) / 2, filled),
                          icon.image);
    } else {
        // Other logos sit whole on a white plate, inside an inset margin proportional to the tile.
        painter.fillRect(box, Qt::white);
        const qreal inset = box.width() * ServiceIcon::plateInsetRatio;
        const QRectF room = box.adjusted(inset, inset, -inset, -inset);
        const QSizeF fitted = imageSize.scaled(room.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(room.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted),
                          icon.image);
    }
    painter.setClipping(false);
    // The inner border: black at 10 %, half a point wide, inside the edge.
    painter.setPen(QPen(QColor(0, 0, 0, 26), 0.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width, so the half-point stroke lies entirely inside the tile.
    painter.drawPath(tileShape(box.adjusted(0.25, 0.25, -0.25, -0.25)));
    painter.restore();
}

void drawBadge(QPainter& painter, const QRectF& box, const ServiceIcon::Look& look, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!look.badgeIcon.isNull()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Rendered at the device's pixel ratio so the icon stays sharp on scaled screens.
        const QPixmap pixmap = look.badgeIcon.pixmap(box.size().toSize(), ratio);
        // The shadow: black at 20 %, half a point down, in the icon's own shape.
        QImage shadow = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter tint(&shadow);
            // SourceIn keeps each pixel's alpha and replaces its colour, giving a dark silhouette
            // of the icon.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(shadow.rect(), QColor(0, 0, 0, 51));
        }
        painter.drawImage(box.translated(0, 0.5), shadow);
        painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
    } else {
        // No application: the source's own glyph on a round plate, so it reads over any tile.
        painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter.setBrush(palette.color(QPalette::Window));
        painter.drawEllipse(box.adjusted(0.25, 0.25, -0.25, -0.25));
        // Restored here because the function returns before the final restore, which keeps save
        // and restore paired.
        painter.restore();
        Symbols::paint(painter, box, look.badgeGlyph, Theme::secondary(palette), box.width() * 0.62);
        return;
    }
    painter.restore();
}

} // namespace

ServiceIcon::ServiceIcon(CodeItem item, qreal size, IconStore& icons, OriginBadge& badges)
    : m_item(std::move(item)), m_size(size), m_icons(&icons), m_badges(&badges)
{
}

ServiceIcon::Look ServiceIcon::look() const
{
    Look look;
    look.monogram = Monogram{m_item.service, m_size};
    // Test items show the brand tile alone, with no logo lookup and no badge.
    if (m_item.origin == CodeItem::Origin::test) {
        look.face = Face::application;
        return look;
    }
    look.logo = m_icons->icon(m_item.domain);
    look.face = look.logo ? Face::logo : Face::monogram;
    look.badge = true;
    look.badgeIcon = m_badges->icon(m_item.origin);
    look.badgeGlyph = OriginBadge::glyph(m_item.origin);
    return look;
}

QRectF ServiceIcon::applicationRect() const
{
    const qreal side = m_size * applicationRatio;
    return QRectF(tileRect().center() - QPointF(side, side) / 2, QSizeF(side, side));
}

QRectF ServiceIcon::badgeRect() const
{
    const qreal side = m_size * badgeRatio;
    // Tile side minus badge side puts the badge flush with the bottom-right corner; each shift
    // ratio times the size then moves it, matching the rectangle paint() computes for a tile at
    // the origin.
    return QRectF(m_size - side + m_size * badgeShiftX, m_size - side + m_size * badgeShiftY, side, side);
}

QRectF ServiceIcon::bounds() const
{
    // The badge rectangle is united with the tile's, as the shifts may carry it past the tile's
    // edge.
    return m_item.origin == CodeItem::Origin::test ? applicationRect() : tileRect().united(badgeRect());
}

void ServiceIcon::paint(QPainter& painter, const QPointF& tile, const QPalette& palette) const
{
    // Builds the look on every call, so each paint asks the icon store and badge source afresh.
    paint(painter, QRectF(tile, QSizeF(m_size, m_size)), look(), palette);
}

void ServiceIcon::paint(QPainter& painter, const QRectF& tile, const Look& look, const QPalette& palette)
{
    const qreal size = tile.width();
    switch (look.face) {
    case Face::application: {
        const qreal side = size * applicationRatio;
        // The application's own icon is its brand tile.
        BrandTile::paint(painter, QRectF(tile.center() - QPointF(side, side) / 2, QSizeF(side, side)));
        return;
    }
    case Face::logo:
        drawLogo(painter, tile, *look.logo);
        break;
    case Face::monogram:
        look.monogram.paint(painter, tile, palette);
        break;
    }
    if (look.badge && (!look.badgeIcon.isNull() || !look.badgeGlyph.isEmpty())) {
        const qreal side = size * badgeRatio;
        const QRectF badge(tile.right() - side + size * badgeShiftX,
                           tile.bottom() - side + size * badgeShiftY, side, side);
        drawBadge(painter, badge, look, palette);
    }
}
