#include "Symbols.h"

#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace Symbols {

namespace {

// One row per symbol, sorted by the views' name. The code points are the font's own, as its package
// lists them in scss/_variables.scss; a test holds the table to that list and to the installed font.
constexpr std::array entries{
    Entry{"accessibility", "accessibility", 0xe84e},
    Entry{"app.badge.fill", "apps", 0xe5c3},
    Entry{"arrow.clockwise", "refresh", 0xe5d5},
    Entry{"checkmark", "check", 0xe5ca},
    Entry{"checkmark.circle.fill", "check_circle", 0xe86c},
    Entry{"chevron.down", "expand_more", 0xe5cf},
    Entry{"chevron.right", "chevron_right", 0xe5cc},
    Entry{"circle", "radio_button_unchecked", 0xe836},
    Entry{"clock.arrow.circlepath", "history", 0xe889},
    Entry{"clock.badge.xmark", "timer_off", 0xe426},
    Entry{"clock.fill", "schedule", 0xe8b5},
    Entry{"command", "keyboard_command_key", 0xeae7},
    Entry{"doc.on.clipboard.fill", "content_paste", 0xe14f},
    Entry{"doc.on.doc", "content_copy", 0xe14d},
    Entry{"ellipsis", "more_horiz", 0xe5d3},
    Entry{"envelope.fill", "email", 0xe0be},
    Entry{"exclamationmark.triangle.fill", "warning", 0xe002},
    Entry{"eye.slash.fill", "visibility_off", 0xe8f5},
    Entry{"g.circle.fill", "account_circle", 0xe853},
    Entry{"gearshape", "settings", 0xe8b8},
    Entry{"hand.raised", "pan_tool", 0xe925},
    Entry{"icloud.fill", "cloud", 0xe2bd},
    Entry{"info.circle", "info_outline", 0xe88f},
    Entry{"key.fill", "vpn_key", 0xe0da},
    Entry{"key.viewfinder", "document_scanner", 0xe5fa},
    Entry{"link", "link", 0xe157},
    Entry{"lock.fill", "lock", 0xe897},
    Entry{"lock.open", "lock_open", 0xe898},
    Entry{"lock.shield.fill", "security", 0xe32a},
    Entry{"magnifyingglass", "search", 0xe8b6},
    Entry{"menubar.rectangle", "web_asset", 0xe069},
    Entry{"message.fill", "sms", 0xe625},
    Entry{"nosign", "block", 0xe14b},
    Entry{"number", "tag", 0xe9ef},
    Entry{"pause.circle", "pause_circle_outline", 0xe036},
    Entry{"pin.fill", "push_pin", 0xf10d},
    Entry{"power", "power_settings_new", 0xe8ac},
    Entry{"rectangle.inset.topright.filled", "picture_in_picture", 0xe8aa},
    Entry{"safari", "explore", 0xe87a},
    Entry{"speaker.wave.2.fill", "volume_up", 0xe050},
    Entry{"switch.2", "toggle_on", 0xe9f6},
    Entry{"text.bubble.fill", "chat", 0xe0b7},
    Entry{"text.cursor", "text_fields", 0xe262},
    Entry{"trash.fill", "delete", 0xe872},
    Entry{"tray.2", "all_inbox", 0xe97f},
    Entry{"tray.fill", "inbox", 0xe156},
    Entry{"xmark", "close", 0xe5cd},
    Entry{"xmark.circle.fill", "cancel", 0xe5c9},
    Entry{"y.circle.fill", "account_circle", 0xe853},
};

// Material glyphs fill about 20 of the 24 units of their em square; this sizes the font so that a
// glyph stands as tall as a symbol set in a text font of that size does.
constexpr qreal emPerSize = 1.25;

// The package ships the face three times, as TrueType, WOFF and WOFF2, and fontconfig lists the
// WOFF2 file last, which is the one Qt then draws from: FreeType inflates it into 350 KB of heap
// that stays for the whole run, where the TrueType file would be mapped and shared with every other
// program using it. Registered once the system's fonts are in, the TrueType file takes the family's
// place. Where the package lays its files out otherwise, the family stays as fontconfig gives it.
void preferTrueTypeFace()
{
    static const bool once = [] {
        const QString path = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation,
            QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        if (!path.isEmpty()) {
            (void)QFontDatabase::families(); // the system's fonts first: the last face registered wins
            QFontDatabase::addApplicationFont(path);
        }
        return true;
    }();
    (void)once;
}

} // namespace

std::span<const Entry> table()
{
    return entries;
}

const Entry* find(QStringView name)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [name](const Entry& e) { return name == QLatin1StringView(e.name); });
    return found == entries.end() ? nullptr : &*found;
}

QString glyph(QStringView name)
{
    const Entry* entry = find(name);
    if (!entry) {
        return {};
    }
    const char32_t point = entry->codePoint;
    return QString::fromUcs4(&point, 1);
}

QFont font(qreal size, QFont::Weight weight)
{
    preferTrueTypeFace();
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(qMax(1, qRound(size * emPerSize)));
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setWeight(weight);
    return f;
}

void paint(QPainter& painter, const QRectF& box, QStringView name, const QColor& color, qreal size,
           QFont::Weight weight)
{
    const QString text = glyph(name);
    if (text.isEmpty()) {
        return;
    }
    const QFont f = font(size, weight);
    // Centred on the glyph's ink, not on the font's line box, whose ascent and descent would set it
    // off centre in a small tile.
    const QRectF ink = QFontMetricsF(f).tightBoundingRect(text);
    QPainterPath path;
    path.addText(box.center() - ink.center(), f, text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    // The font has one weight; a bolder symbol gets a thin outline in its own colour.
    if (weight >= QFont::DemiBold) {
        painter.strokePath(path, QPen(color, size * 0.05));
    }
    painter.restore();
}

QIcon icon(QStringView name, const QColor& color, qreal size, int side)
{
    QIcon made;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(qRound(side * ratio), qRound(side * ratio));
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, side, side), name, color, size);
        painter.end();
        made.addPixmap(pixmap);
    }
    return made;
}

} // namespace Symbols
