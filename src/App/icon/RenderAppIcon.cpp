// Renders the application's icon, the brand tile as the interface paints it, into the PNG sizes of
// the hicolor icon theme: `varnolet_icon_png FOLDER SIZE...` writes FOLDER/SIZExSIZE/apps/varnolet.png
// for each size. Run by the build; the program loads these (no SVG renderer at run time) and the
// install puts them into the theme beside the SVG.

#include "UI/Components/BrandTile.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTextStream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        QTextStream(stderr) << "usage: varnolet_icon_png FOLDER SIZE...\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int side = QString::fromLatin1(argv[i]).toInt();
        if (side <= 0) {
            QTextStream(stderr) << "not a size: " << argv[i] << "\n";
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // As the SVG: a 60-unit tile inset by 2 in a 64-unit square.
        const qreal unit = side / 64.0;
        BrandTile::paint(painter, QRectF(2 * unit, 2 * unit, 60 * unit, 60 * unit));
        painter.end();
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(side);
        if (!QDir().mkpath(apps) || !image.save(apps + QStringLiteral("/varnolet.png"))) {
            QTextStream(stderr) << "cannot write " << apps << "/varnolet.png\n";
            return 1;
        }
    }
    return 0;
}
