/*
 * Registers two scenes that draw grids of service icons, a caption under each column. A single
 * lazily built fixture makes them: a temporary folder holding preferences, a logo cache folder,
 * application icon files and an OriginBadge whose lookups point at those files. Building the
 * fixture also waits until the IconStore has loaded both cached logos, so the first paint already
 * shows them. Each scene builder lays out one column per item, with the icon at 40 and at 28
 * pixels and a plain-text caption below.
 */
#include "SceneRegistry.h"

#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/ServiceIconWidget.h"
#include "UI/Components/Theme.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// What the scenes' icons come from: a cache folder filled with the logos the store would have saved,
// and application icons written as files, as desktop entries name them.
struct Fixture {
    // Holds prefs.json, the Icons cache folder and the application icon files. fixture() never
    // destroys the fixture, so the folder stays for the whole run.
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<IconStore> store;
    std::unique_ptr<OriginBadge> badges;

    Fixture()
    {
        // Defaults are registered before the IconStore is built on this object, so preferences the
        // icons read, such as serviceIcons, have their default values.
        defaults = std::make_unique<Defaults>(dir.filePath("prefs.json"));
        Prefs::registerDefaults(*defaults);
        const QString icons = dir.filePath("Icons");
        QDir().mkpath(icons);
        // The shop logo is saved under the .touch name and the other under the plain name; the
        // tiles scene captions them full-bleed and on white.
        fullBleedLogo().save(icons + "/shop.test.touch.png");
        roundLogo().save(icons + "/other.test.png");
        // These files are what the badge lookups below return as each application's icon.
        appIcon(QColor(52, 199, 89), u"message.fill").save(dir.filePath("sms.png"));
        appIcon(QColor(10, 132, 255), u"envelope.fill").save(dir.filePath("mail.png"));
        appIcon(QColor(23, 93, 220), u"key.fill").save(dir.filePath("bitwarden.png"));
        store = std::make_unique<IconStore>(*defaults, icons);
        const QString folder = dir.path();
        // Every scheme resolves to an application: sms to the messages icon, any other scheme to
        // the mail icon. By desktop-file id only bitwarden.desktop is found, so the other lookups
        // by id come back empty.
        badges = std::make_unique<OriginBadge>(
            OriginBadge::Lookups{[folder](const QString& scheme) -> std::optional<Desktop::Application> {
                                     if (scheme == "sms") {
                                         return Desktop::Application{"messages.desktop", folder + "/sms.png"};
                                     }
                                     return Desktop::Application{"mail.desktop", folder + "/mail.png"};
                                 },
                                 [folder](const QString& id) -> std::optional<Desktop::Application> {
                                     if (id == "bitwarden.desktop") {
                                         return Desktop::Application{id, folder + "/bitwarden.png"};
                                     }
                                     return std::nullopt;
                                 }});
        // Loads both logos from the folder before the first paint.
        int finished = 0;
        QEventLoop loop;
        // Counts loadFinished signals and leaves the loop once both requested domains have
        // reported.
        QObject::connect(store.get(), &IconStore::loadFinished, &loop, [&] {
            if (++finished == 2) {
                loop.quit();
            }
        });
        // Asking the store for a domain's icon starts a load whose end is reported through
        // loadFinished.
        store->icon(QStringLiteral("shop.test"));
        store->icon(QStringLiteral("other.test"));
        // A five-second cap ends the wait even if fewer than two loads report, so the scenes are
        // drawn with whatever has arrived.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Opaque gradient over all 180 × 180 pixels with a white disc, the kind of logo that fills its
    // tile.
    static QImage fullBleedLogo()
    {
        QImage image(180, 180, QImage::Format_ARGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 180, 180);
        gradient.setColorAt(0, QColor(255, 149, 0));
        gradient.setColorAt(1, QColor(255, 59, 48));
        painter.fillRect(image.rect(), gradient);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(50, 50, 80, 80));
        return image;
    }

    // A 128 × 96 rounded shape on a transparent background, the kind of logo shown on a white
    // plate.
    static QImage roundLogo()
    {
        QImage image(128, 96, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(88, 86, 214));
        painter.drawRoundedRect(QRectF(4, 8, 120, 80), 40, 40);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(44, 28, 40, 40));
        return image;
    }

    // A 64 × 64 coloured rounded square with a white disc; only the colour differs between the
    // three application icons.
    static QImage appIcon(QColor colour, QStringView)
    {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(18, 18, 28, 28));
        return image;
    }
};

// Built on the first call and never deleted, so both scenes share one store and one badge source,
// and the wait for the logos happens once.
Fixture& fixture()
{
    static Fixture* instance = new Fixture();
    return *instance;
}

CodeItem item(CodeItem::Origin origin, QString service, std::optional<QString> domain)
{
    CodeItem item;
    item.origin = origin;
    item.service = std::move(service);
    item.domain = std::move(domain);
    return item;
}

// Each item becomes one column: row 0 the icon at 40 pixels, row 1 the same item at 28, row 2 its
// caption.
std::unique_ptr<QWidget> grid(const std::vector<std::pair<CodeItem, QString>>& items, OriginBadge& badges)
{
    auto widget = std::make_unique<QWidget>();
    widget->setAutoFillBackground(true);
    auto* layout = new QGridLayout(widget.get());
    layout->setContentsMargins(14, 14, 14, 10);
    layout->setHorizontalSpacing(14);
    layout->setVerticalSpacing(6);
    int column = 0;
    for (const auto& [shown, caption] : items) {
        for (int row = 0; row < 2; ++row) {
            const qreal size = row == 0 ? 40 : 28;
            layout->addWidget(
                new ServiceIconWidget(ServiceIcon(shown, size, *fixture().store, badges), *fixture().store),
                row, column, Qt::AlignCenter);
        }
        auto* label = new QLabel(caption);
        // Plain text, so a caption such as the quoted "#" is shown as typed.
        label->setTextFormat(Qt::PlainText);
        label->setFont(Theme::caption());
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 2, column, Qt::AlignHCenter | Qt::AlignTop);
        ++column;
    }
    return widget;
}

// Six columns: the full-bleed logo, the logo on white, two letter monograms, a name starting with
// a digit that shows the number symbol, and a test item.
std::unique_ptr<QWidget> tiles(const SceneContext&)
{
    return grid({{item(CodeItem::Origin::mail, "Shop", QStringLiteral("shop.test")), "full-bleed"},
                 {item(CodeItem::Origin::messages, "Other", QStringLiteral("other.test")), "on white"},
                 {item(CodeItem::Origin::vault, "github", std::nullopt), "letter"},
                 {item(CodeItem::Origin::mail, "Zeta Bank", std::nullopt), "letter"},
                 {item(CodeItem::Origin::messages, "2FA", std::nullopt), "\"#\""},
                 {item(CodeItem::Origin::test, "Varnolet", std::nullopt), "test item"}},
                *fixture().badges);
}

// No application for any origin: each badge is the source's plain glyph.
std::unique_ptr<QWidget> plainBadges(const SceneContext&)
{
    // Static, like the fixture, so this badge source is built once and still exists after the
    // widgets made with it are returned. Both lookups find nothing, whatever they are asked.
    static OriginBadge none(
        OriginBadge::Lookups{[](const QString&) { return std::optional<Desktop::Application>(); },
                             [](const QString&) {
                                 return std::optional<Desktop::Application>();
                             }});
    // The vault item has an empty name, which the monogram shows as the number symbol.
    return grid({{item(CodeItem::Origin::messages, "Acme", std::nullopt), "messages"},
                 {item(CodeItem::Origin::mail, "Shop", QStringLiteral("shop.test")), "mail"},
                 {item(CodeItem::Origin::vault, "", std::nullopt), "vault, no name"}},
                none);
}

// Registers both scenes under their names, each with its size and the builder that makes its
// widget.
const SceneRegistry::Registrar scenes{
    {QStringLiteral("service-icons"), QSize(400, 120), tiles},
    {QStringLiteral("service-icons-plain-badges"), QSize(240, 120), plainBadges},
};

} // namespace
