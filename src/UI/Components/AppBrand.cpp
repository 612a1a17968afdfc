/*
 * Supplies the application's name, a cached version text, the two brand colours and a
 * top-to-bottom gradient made from them, and renders the tray icon. trayImage draws the mark
 * filling the square less a 4 % margin, then half-size badges: the upper right for a warning, the
 * lower right for a lock. trayIcon gathers five sizes of that image into one QIcon.
 */
#include "AppBrand.h"

#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"
#include "UI/Components/VarnoletMark.h"

#include "System/Version.h"

#include <QPainter>
#include <QPixmap>

namespace AppBrand {

namespace {

// A corner badge: a disc in `fill` with a white glyph, ringed in white so it stands apart from the
// mark under it and from any panel colour.
void paintBadge(QPainter& painter, const QRectF& disc, const QColor& fill, const char* symbol)
{
    painter.setPen(QPen(Qt::white, disc.width() * 0.08));
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    Symbols::paint(painter, disc, QString::fromLatin1(symbol), Qt::white, disc.width() * 0.62);
}

} // namespace

QString name()
{
    return QStringLiteral("Varnolet");
}

QString version()
{
    // Version::text() runs on the first call only; later calls return the stored copy.
    static const QString text = Version::text();
    return text;
}

std::array<QColor, 2> colors()
{
    return {QColor(255, 162, 15), QColor(255, 45, 85)};
}

QLinearGradient gradient(const QRectF& rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    const auto brand = colors();
    g.setColorAt(0, brand[0]);
    g.setColorAt(1, brand[1]);
    return g;
}

QImage trayImage(int size, bool lock, bool warning, qreal pixelRatio)
{
    // The image holds size times pixelRatio pixels per side while painting stays in logical units:
    // 16 at ratio 2 is 32 pixels drawn as 16.
    QImage image(QSize(size, size) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size);
    const QRectF markBox = box.adjusted(size * 0.04, size * 0.04, -size * 0.04, -size * 0.04);
    painter.fillPath(VarnoletMark::path(markBox), gradient(markBox));
    // Example: at size 24 the disc is 12 wide at x 12; the half-pixel insets leave 11, so the
    // badge's white ring stays inside the image.
    const qreal disc = size * 0.5;
    if (warning) {
        paintBadge(painter, QRectF(size - disc, 0, disc, disc).adjusted(0.5, 0.5, -0.5, -0.5),
                   QColor(255, 149, 0), "exclamationmark.triangle.fill");
    }
    if (lock) {
        paintBadge(painter, QRectF(size - disc, size - disc, disc, disc).adjusted(0.5, 0.5, -0.5, -0.5),
                   QColor(29, 29, 31), "lock.fill");
    }
    return image;
}

QIcon trayIcon(bool lock, bool warning)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48}) {
        // Each size is drawn at ratio 1, so the icon carries one pixmap per listed size.
        icon.addPixmap(QPixmap::fromImage(trayImage(size, lock, warning)));
    }
    return icon;
}

} // namespace AppBrand
