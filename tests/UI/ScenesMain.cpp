// varnolet_scenes: renders every registered scene to PNG, once in a light and once in a dark palette,
// offscreen, with a fixed clock, the en_US locale, DejaVu Sans as the desktop font, no icon theme and
// no animation, so two runs give the same pictures. Writes <folder>/<scene>-<light|dark>.png and
// <folder>/scenes.tsv (name, variant, width, height in device-independent pixels, file) for the check.
//
//     varnolet_scenes <folder> [name-substring]

#include "SceneRegistry.h"

#include "UI/Components/ControlStyle.h"
#include "UI/Components/Motion.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimeZone>

#include <cstdio>

namespace {

constexpr qreal pixelRatio = 2.0;

QPalette lightPalette()
{
    // Fusion's own palette with the window and text of the light scenes; the text colours only for
    // enabled widgets, so disabled ones keep the style's dimmed text and look disabled.
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Window, QColor(246, 246, 246));
    p.setColor(QPalette::Base, Qt::white);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            p.setColor(group, role, QColor(29, 29, 31));
        }
    }
    p.setColor(QPalette::Highlight, QColor(0, 122, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(40, 40, 42);
    const QColor text(236, 236, 238);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::AlternateBase, QColor(50, 50, 52));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 82));
    p.setColor(QPalette::Midlight, QColor(66, 66, 68));
    p.setColor(QPalette::Mid, QColor(48, 48, 50));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(236, 236, 238, 90));
    p.setColor(QPalette::Link, QColor(10, 132, 255));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(236, 236, 238, 90));
    }
    return p;
}

QImage render(const Scene& scene, const SceneContext& context)
{
    std::unique_ptr<QWidget> widget = scene.make(context);
    QImage image(scene.size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(context.palette.color(QPalette::Window));
    if (!widget) {
        return image;
    }
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->resize(scene.size);
    widget->show();
    QCoreApplication::processEvents();
    widget->resize(scene.size);
    // Layout requests run from the event loop, one nesting level at a time (a row added to a box
    // inside a panel reaches the panel's size a pass later): let them all run, as a live window does.
    for (int pass = 0; pass < 10; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QPainter painter(&image);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

} // namespace

// The offscreen platform warns about every window it cannot size by hints; nothing to act on here.
QtMessageHandler previous = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints"))) {
        return;
    }
    if (previous) {
        previous(type, context, message);
    }
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QApplication app(argc, argv);
    previous = qInstallMessageHandler(quietHandler);
    if (argc < 2) {
        std::fprintf(stderr, "usage: varnolet_scenes <folder> [name-substring]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ControlStyle::install(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    QApplication::setFont(font);
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QString());
    QIcon::setFallbackThemeName(QString());
    Motion::setEnabled(false);

    QFile manifest(folder.filePath(QStringLiteral("scenes.tsv")));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write the manifest\n");
        return 1;
    }
    QTextStream out(&manifest);
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 26, 40), QTimeZone::utc());
    int failures = 0;
    const std::vector<Scene> scenes = SceneRegistry::all();
    // Two scenes of one name would write over each other's pictures.
    const QRegularExpression validName(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (!validName.match(scenes[i].name).hasMatch() || (i > 0 && scenes[i].name == scenes[i - 1].name)) {
            std::fprintf(stderr, "scene name taken or not lower case and dashes: %s\n",
                         qPrintable(scenes[i].name));
            ++failures;
        }
    }
    for (const Scene& scene : scenes) {
        if (!filter.isEmpty() && !scene.name.contains(filter)) {
            continue;
        }
        for (const bool dark : {false, true}) {
            const QPalette palette = dark ? darkPalette() : lightPalette();
            QApplication::setPalette(palette);
            const SceneContext context{now, dark, palette};
            const QString variant = dark ? QStringLiteral("dark") : QStringLiteral("light");
            const QString file = scene.name + QLatin1Char('-') + variant + QStringLiteral(".png");
            const QImage image = render(scene, context);
            if (!image.save(folder.filePath(file))) {
                std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
                ++failures;
                continue;
            }
            out << scene.name << '\t' << variant << '\t' << scene.size.width() << '\t' << scene.size.height()
                << '\t' << file << '\n';
        }
    }
    return failures == 0 ? 0 : 1;
}
