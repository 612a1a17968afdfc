#pragma once

#include "UI/Components/ElidedLabel.h"
#include "UI/Settings/SettingRow.h"

#include <QWidget>

class IconTileWidget;
class SettingInfoWidget;

// A SettingRow laid out left to right: tile, title line (title and status dot) over the subtitle,
// a gap of at least 12, the information button, the trailing control. setRow() updates it in place.
class SettingRowWidget : public QWidget {
    Q_OBJECT
public:
    // The row takes over `trailing` (none for a row without a control).
    SettingRowWidget(SettingRow row, QWidget* trailing, QWidget* parent = nullptr);

    void setRow(SettingRow row);
    const SettingRow& row() const { return m_row; }

    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* statusDot() const { return m_dot; }
    SettingInfoWidget* infoButton() const { return m_info; }
    QWidget* trailing() const { return m_trailing; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply();

    SettingRow m_row;
    IconTileWidget* m_tile;
    ElidedLabel* m_title;
    QWidget* m_dot;
    ElidedLabel* m_subtitle;
    SettingInfoWidget* m_info;
    QWidget* m_trailing;
};
