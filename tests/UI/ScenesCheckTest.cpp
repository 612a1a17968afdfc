// Every image varnolet_scenes wrote has its scene's size (at twice the pixels) and shows something
// drawn: enough pixels apart from the background, and the dark picture differs from the light one.

#include <QFile>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

struct Shot {
    QString name;
    QString variant;
    QSize size;
    QString file;
};

std::vector<Shot> manifest()
{
    std::vector<Shot> shots;
    QFile file(QStringLiteral(VARNOLET_SCENES_DIR "/scenes.tsv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return shots;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'));
        if (fields.size() == 5) {
            shots.push_back({fields[0], fields[1], QSize(fields[2].toInt(), fields[3].toInt()), fields[4]});
        }
    }
    return shots;
}

// Pixels that differ clearly from the most common colour of the image, its background.
qsizetype drawnPixels(const QImage& image)
{
    QHash<QRgb, qsizetype> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            ++counts[line[x]];
        }
    }
    QRgb background = 0;
    qsizetype most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    qsizetype drawn = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QRgb c = it.key();
        const int distance = qAbs(qRed(c) - qRed(background)) + qAbs(qGreen(c) - qGreen(background)) +
                             qAbs(qBlue(c) - qBlue(background));
        if (distance > 24) {
            drawn += it.value();
        }
    }
    return drawn;
}

TEST(ScenesTest, EveryImageHasItsSizeAndDrawnContent)
{
    const std::vector<Shot> shots = manifest();
    ASSERT_FALSE(shots.empty()) << "no scenes were rendered to " VARNOLET_SCENES_DIR;
    QHash<QString, QImage> light;
    QHash<QString, QImage> dark;
    for (const Shot& shot : shots) {
        SCOPED_TRACE(qPrintable(shot.file));
        const QImage image = QImage(QStringLiteral(VARNOLET_SCENES_DIR "/") + shot.file)
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), shot.size * 2);
        // A glyph, a line of text or a painted shape at least: a blank or nearly blank picture
        // means a font, a symbol or a paint went missing.
        EXPECT_GE(drawnPixels(image), qMax<qsizetype>(200, image.width() * image.height() / 400));
        (shot.variant == QLatin1String("dark") ? dark : light).insert(shot.name, image);
    }
    EXPECT_EQ(QSet<QString>(light.keyBegin(), light.keyEnd()), QSet<QString>(dark.keyBegin(), dark.keyEnd()));
    for (auto it = light.cbegin(); it != light.cend(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        EXPECT_NE(it.value(), dark.value(it.key())) << "the dark picture is the light one";
    }
}

} // namespace
