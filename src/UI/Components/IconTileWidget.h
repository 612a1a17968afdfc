/*
 * A widget of fixed side that holds an IconTile by value and paints it across its whole rectangle.
 */
#pragma once

#include "UI/Components/IconTile.h"

#include <QWidget>

class IconTileWidget : public QWidget {
    Q_OBJECT
public:
    explicit IconTileWidget(IconTile tile, QWidget* parent = nullptr);

    void setTile(IconTile tile);
    const IconTile& tile() const { return m_tile; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconTile m_tile;
};
