/*
 * Registers two named scenes with SceneRegistry, each with a fixed size and a function that builds
 * its widget from a SceneContext. The Registrar is an object at namespace scope, so its
 * constructor runs during static initialization and records both scenes before main. One scene
 * lines up the brand tile, the heading and a version caption. The other is a widget that paints
 * the tray images itself.
 */
#include "SceneRegistry.h"

#include "UI/Components/AppBrand.h"
#include "UI/Components/BrandHeadingWidget.h"
#include "UI/Components/BrandTileWidget.h"
#include "UI/Components/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

std::unique_ptr<QWidget> tileAndHeading(const SceneContext&)
{
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(widget.get());
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(24);
    layout->addWidget(new BrandTileWidget);
    layout->addWidget(new BrandHeadingWidget);
    auto* version = new QLabel(AppBrand::version());
    version->setFont(Theme::caption());
    layout->addWidget(version);
    // The stretch keeps the three items packed at the left of the wider scene.
    layout->addStretch();
    return widget;
}

// The four tray icons at the 22 pixels of a typical panel, on a light and a dark panel colour, and
// the same four at 48 to look at closely.
class TrayIcons : public QWidget {
public:
    // Each panel row is 40 high, and the 22-pixel icons sit 9 down so they are centred, stepping
    // 56 apart from x 20. The 48-pixel copies start at 260, 60 apart, and end at 488, inside the
    // scene's 500 by 80.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const std::pair<bool, bool> states[] = {{false, false}, {true, false}, {false, true}, {true, true}};
        const QColor panels[] = {QColor(235, 235, 235), QColor(30, 30, 30)};
        for (int row = 0; row < 2; ++row) {
            painter.fillRect(QRectF(0, row * 40, 240, 40), panels[row]);
            for (int i = 0; i < 4; ++i) {
                const auto [lock, warning] = states[i];
                painter.drawImage(QPointF(20 + i * 56, row * 40 + 9),
                                  AppBrand::trayImage(22, lock, warning, 2));
            }
        }
        for (int i = 0; i < 4; ++i) {
            const auto [lock, warning] = states[i];
            painter.drawImage(QPointF(260 + i * 60, 16), AppBrand::trayImage(48, lock, warning, 2));
        }
    }
};

// Each entry gives a scene's name, its size and its builder, and the sizes match what the builders
// lay out or paint.
const SceneRegistry::Registrar scenes{
    {QStringLiteral("brand-tile-heading"), QSize(280, 48), tileAndHeading},
    {QStringLiteral("brand-tray-icons"), QSize(500, 80),
     [](const SceneContext&) {
         return std::make_unique<TrayIcons>();
     }},
};

} // namespace
