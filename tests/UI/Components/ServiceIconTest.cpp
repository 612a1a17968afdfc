/*
 * Tests how service icons are chosen and drawn: Monogram's letter and colour from a name hash,
 * ServiceIcon's choice of face and badge, its geometry and logo painting, OriginBadge's caching of
 * application icons, and ServiceIconWidget's size and repainting. The fixture writes two logos
 * into a cache folder, waits until the IconStore has loaded both, and saves one application icon
 * file. badges() builds an OriginBadge whose lookups count their calls and answer according to
 * hasMailApp and hasBitwarden. Those flags are read at each call, so a test can change them after
 * the badge source exists.
 */
#include "UI/Components/ServiceIcon.h"
#include "UI/Components/Monogram.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/ServiceIconWidget.h"

#include "Async.h"
#include "TempHome.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

namespace {

// ---- Monogram ------------------------------------------------------------------------------------

TEST(Monogram, ColourAndContent)
{
    // A name's first character, upper-cased, is its letter when it is a letter; a digit, a symbol,
    // a space or an empty name gives the number symbol.
    const struct {
        const char* name;
        const char* letter; // empty: the "number" symbol
    } rows[] = {
        {"GitHub", "G"},   {"github", "G"}, {"ébay", "É"}, {"ελληνικά", "Ε"},
        {"1Password", ""}, {"@home", ""},   {"", ""},      {" space", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ((Monogram{QString::fromUtf8(row.name), 20}.letter()), QString::fromUtf8(row.letter))
            << row.name;
    }
    // Letter case changes nothing.
    EXPECT_EQ(Monogram::hash("GitHub"), Monogram::hash("github"));
    EXPECT_EQ((Monogram{"GitHub", 20}.color()), (Monogram{"GITHUB", 20}.color()));
    // The empty name hashes to 5381: 5381 mod 8 = 5, green.
    EXPECT_EQ(Monogram::hash(""), 5381);
    EXPECT_EQ((Monogram{"", 20}.color()), Theme::Fixed::green);
    // One scalar: 5381 × 33 + 97 = 177,670; mod 8 = 6, teal.
    EXPECT_EQ(Monogram::hash("a"), 177'670);
    EXPECT_EQ((Monogram{"A", 20}.color()), Theme::Fixed::teal);
    // The magnitude of the smallest 64-bit value is 2^63, a multiple of 8: blue.
    EXPECT_EQ(Monogram::colorIndex(std::numeric_limits<qint64>::min()), 0u);
    // The magnitude 13 gives 13 mod 8 = 5.
    EXPECT_EQ(Monogram::colorIndex(-13), 5u);
    // A long name wraps without changing from run to run: every scalar counts.
    const QString longName = QString(u'z').repeated(400);
    // Upper-casing all 400 characters leaves the hash unchanged, as with the short names above.
    EXPECT_EQ(Monogram::hash(longName), Monogram::hash(longName.toUpper()));
    EXPECT_NE(Monogram::hash(longName), Monogram::hash(longName + "z"));
}

// ---- Service icon ----------------------------------------------------------------------------------

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class ServiceIconTest : public testing::Test {
protected:
    // m_home is declared before m_defaults, so it is constructed first and the prefs path exists
    // when the initialiser runs.
    ServiceIconTest() : m_defaults(m_home.filePath("prefs.json"))
    {
        Prefs::registerDefaults(m_defaults);
        const QString icons = m_home.filePath("Icons");
        QDir().mkpath(icons);
        // The .touch file becomes a full-bleed logo and the plain-named file a logo on white, as
        // WhatEachItemShows checks.
        solid(120, 120, QColor(255, 0, 0)).save(icons + "/square.test.touch.png");
        solid(120, 60, QColor(0, 0, 255)).save(icons + "/wide.test.png");
        m_store = std::make_unique<IconStore>(m_defaults, icons);
        int finished = 0;
        QObject::connect(m_store.get(), &IconStore::loadFinished, [&finished] { ++finished; });
        m_store->icon(QStringLiteral("square.test"));
        m_store->icon(QStringLiteral("wide.test"));
        // Waits for both loads before any test uses the store.
        EXPECT_TRUE(TestSupport::spinUntil([&] { return finished == 2; }));
        // Drops the connection to a lambda holding a reference to the local counter, which is gone
        // once the constructor returns.
        m_store->disconnect();

        m_appIcon = m_home.filePath("mail.png");
        solid(32, 32, QColor(0, 160, 0)).save(m_appIcon);
    }

    // Lookups that count their calls and find what the test lets them find.
    OriginBadge badges()
    {
        // Each OriginBadge returned shares the fixture's counters and flags through this.
        return OriginBadge(
            OriginBadge::Lookups{[this](const QString& scheme) -> std::optional<Desktop::Application> {
                                     ++schemeLookups;
                                     // Only mailto can resolve, and only while hasMailApp is set;
                                     // messages has no application here.
                                     if (scheme == "mailto" && hasMailApp) {
                                         return Desktop::Application{"mail.desktop", m_appIcon};
                                     }
                                     return std::nullopt;
                                 },
                                 [this](const QString& id) -> std::optional<Desktop::Application> {
                                     ++idLookups;
                                     if (id == "bitwarden.desktop" && hasBitwarden) {
                                         return Desktop::Application{id, m_appIcon};
                                     }
                                     return std::nullopt;
                                 }});
    }

    static CodeItem item(CodeItem::Origin origin, QString service, std::optional<QString> domain)
    {
        CodeItem item;
        item.origin = origin;
        item.service = std::move(service);
        item.domain = std::move(domain);
        return item;
    }

    QImage render(const ServiceIcon& icon, qreal size)
    {
        // The image is twice the size and the tile is drawn from (size/2, size/2), leaving room
        // for the badge and the application margin. For size 100: a 200 × 200 image with the tile
        // at 50 to 150.
        QImage image(int(size * 2), int(size * 2), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.paint(painter, QPointF(size / 2, size / 2), QApplication::palette());
        return image;
    }

    TempHome m_home;
    Defaults m_defaults;
    std::unique_ptr<IconStore> m_store;
    QString m_appIcon;
    bool hasMailApp = true;
    bool hasBitwarden = false;
    int schemeLookups = 0;
    int idLookups = 0;
};

TEST_F(ServiceIconTest, WhatEachItemShows)
{
    OriginBadge origin = badges();
    const struct {
        const char* name;
        CodeItem item;
        ServiceIcon::Face face;
        bool fullBleed;
        bool badge;
        bool appIcon; // else the plain glyph
    } rows[] = {
        {"test item", item(CodeItem::Origin::test, "Varnolet", QStringLiteral("square.test")),
         ServiceIcon::Face::application, false, false, false},
        {"mail, full-bleed logo", item(CodeItem::Origin::mail, "Square", QStringLiteral("square.test")),
         ServiceIcon::Face::logo, true, true, true},
        {"messages, logo on white", item(CodeItem::Origin::messages, "Wide", QStringLiteral("wide.test")),
         ServiceIcon::Face::logo, false, true, false},
        {"vault, monogram", item(CodeItem::Origin::vault, "Bank", std::nullopt), ServiceIcon::Face::monogram,
         false, true, false},
    };
    for (const auto& row : rows) {
        const ServiceIcon::Look look = ServiceIcon(row.item, 40, *m_store, origin).look();
        EXPECT_EQ(look.face, row.face) << row.name;
        // A logo is present exactly when the face is logo.
        EXPECT_EQ(look.logo.has_value(), row.face == ServiceIcon::Face::logo) << row.name;
        if (look.logo) {
            EXPECT_EQ(look.logo->fullBleed, row.fullBleed) << row.name;
        }
        EXPECT_EQ(look.badge, row.badge) << row.name;
        EXPECT_EQ(!look.badgeIcon.isNull(), row.appIcon) << row.name;
        // A badge without an application icon falls back to a glyph.
        if (row.badge && !row.appIcon) {
            EXPECT_FALSE(look.badgeGlyph.isEmpty()) << row.name;
        }
    }

    // "serviceIcons" off: the monogram again at the next look.
    m_defaults.set(Prefs::Key::serviceIcons, false);
    // The same full-bleed mail item as rows[1] turns into a monogram with the preference off.
    EXPECT_EQ(ServiceIcon(rows[1].item, 40, *m_store, origin).look().face, ServiceIcon::Face::monogram);
}

TEST_F(ServiceIconTest, Geometry)
{
    OriginBadge origin = badges();
    const ServiceIcon icon(item(CodeItem::Origin::mail, "Shop", std::nullopt), 40, *m_store, origin);
    // The application rectangle reaches 4 beyond the 40-pixel tile on every side: −4 to 44.
    EXPECT_EQ(icon.applicationRect(), QRectF(-4, -4, 48, 48));
    // 18.4 wide, at the lower right corner, moved by (5.2, 4.8).
    const QRectF badge = icon.badgeRect();
    EXPECT_DOUBLE_EQ(badge.width(), 18.4);
    // 40 − 18.4 + 5.2 = 26.8, so the badge ends at 45.2, 5.2 past the tile's right edge; its top
    // is 26.4 and its bottom 44.8.
    EXPECT_DOUBLE_EQ(badge.left(), 40 - 18.4 + 5.2);
    EXPECT_DOUBLE_EQ(badge.top(), 40 - 18.4 + 4.8);
}

TEST_F(ServiceIconTest, LogoFillsTheTileOrSitsOnWhite)
{
    OriginBadge origin = badges();
    // With no mail application, the mail badge has no application icon to draw.
    hasMailApp = false;
    const qreal size = 100;
    const QImage filled =
        render(ServiceIcon(item(CodeItem::Origin::mail, "Square", QStringLiteral("square.test")), size,
                           *m_store, origin),
               size);
    const QImage plated =
        render(ServiceIcon(item(CodeItem::Origin::mail, "Wide", QStringLiteral("wide.test")), size, *m_store,
                           origin),
               size);
    // The tile spans (50, 50) to (150, 150). Just inside its left edge: the logo, or the white plate.
    EXPECT_EQ(filled.pixelColor(55, 100), QColor(255, 0, 0));
    EXPECT_EQ(plated.pixelColor(55, 100), QColor(Qt::white));
    // The wide logo fits inside the 17 % inset: blue from x = 67 to 133, white above and below it.
    EXPECT_EQ(plated.pixelColor(70, 100), QColor(0, 0, 255));
    // 120 × 60 fitted into 66 pixels is 66 × 33, centred at y = 100 (about 83.5 to 116.5), so y =
    // 75 lies on the plate.
    EXPECT_EQ(plated.pixelColor(100, 75), QColor(Qt::white));
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(filled.pixelColor(51, 51).alpha(), 0);
}

TEST_F(ServiceIconTest, ApplicationIconsAreKeptButMissesAskAgain)
{
    OriginBadge origin = badges();
    const auto vault = item(CodeItem::Origin::vault, "Bank", std::nullopt);
    // The vault origin is looked up by id as bitwarden.desktop, which hasBitwarden still hides.
    EXPECT_TRUE(origin.icon(CodeItem::Origin::vault).isNull());
    const int asked = idLookups;
    EXPECT_TRUE(origin.icon(CodeItem::Origin::vault).isNull());
    EXPECT_GT(idLookups, asked) << "a miss is looked up again";

    hasBitwarden = true;
    // The earlier miss was not kept, so the new answer shows at once.
    EXPECT_FALSE(origin.icon(CodeItem::Origin::vault).isNull()) << "installed since";
    EXPECT_FALSE(origin.icon(CodeItem::Origin::mail).isNull());
    // Icons are kept by desktop-file id: gone from the disk, they still show.
    ASSERT_TRUE(QFile::remove(m_appIcon));
    EXPECT_FALSE(origin.icon(CodeItem::Origin::vault).isNull());
    EXPECT_FALSE(origin.icon(CodeItem::Origin::mail).isNull());

    // The default mail application is asked for at every call, so a change shows at once.
    hasMailApp = false;
    // Counted just before the call, so exactly one scheme lookup is expected.
    const int before = schemeLookups;
    EXPECT_TRUE(origin.icon(CodeItem::Origin::mail).isNull());
    EXPECT_EQ(schemeLookups, before + 1);
}

TEST_F(ServiceIconTest, WidgetHoldsWhatHangsOverTheTile)
{
    OriginBadge origin = badges();
    ServiceIconWidget widget(
        ServiceIcon(item(CodeItem::Origin::mail, "Shop", std::nullopt), 40, *m_store, origin), *m_store);
    // The badge hangs 5.2 × 4.8 over the tile.
    EXPECT_EQ(widget.size(), QSize(46, 45));
    EXPECT_EQ(widget.tileOrigin(), QPointF(0, 0));
    // A test item has no badge but the application face, whose rectangle from −4 to 44 makes the
    // widget 48 square and puts the tile at (4, 4).
    ServiceIconWidget test(ServiceIcon(item(CodeItem::Origin::test, "", std::nullopt), 40, *m_store, origin),
                           *m_store);
    EXPECT_EQ(test.size(), QSize(48, 48));
    EXPECT_EQ(test.tileOrigin(), QPointF(4, 4));
}

// Counts paint events on the watched widget; returning false lets each event reach the widget as
// usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(ServiceIconTest, WidgetRepaintsWhenTheStorePublishes)
{
    OriginBadge origin = badges();
    ServiceIconWidget widget(
        ServiceIcon(item(CodeItem::Origin::mail, "Shop", std::nullopt), 40, *m_store, origin), *m_store);
    PaintCounter counter;
    widget.installEventFilter(&counter);
    // Shown, so the widget gets paint events at all; the first one is awaited before the count is
    // taken.
    widget.show();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return counter.paints > 0; }));
    const int before = counter.paints;
    // Emitted by hand, so the repaint checked is the one caused by the signal alone.
    emit m_store->iconsChanged();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return counter.paints > before; }));
}

} // namespace
