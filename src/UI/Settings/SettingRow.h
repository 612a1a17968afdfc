#pragma once

#include "Values/SourceStatus.h"
#include "UI/Components/Theme.h"

#include <QColor>
#include <QString>

#include <optional>

// One row of a settings screen: a coloured symbol tile, a title with an optional status dot, an
// optional subtitle and information text; the trailing control is the widget's. A field not given
// is absent.
struct SettingRow {
    QString symbol;
    QColor color;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> info;
    std::optional<SourceStatus> status;

    bool showsDot() const { return status.has_value(); }
    // The dot's colour and its tool tip and accessible name (SourceBadge's table).
    Theme::Fixed dotColor() const;
    QString dotLabel() const;

    static constexpr qreal spacing = 10;
    static constexpr qreal textSpacing = 1;
    static constexpr qreal titleSpacing = 6;
    static constexpr qreal minimumGap = 12;
    static constexpr qreal dotSize = 6;
};
