#pragma once

#include "UI/Components/BrandTile.h"

#include <QWidget>

// A BrandTile, 22 × 22 unless a dialog shows it larger (the tile scales as a whole); hidden from
// accessibility.
class BrandTileWidget : public QWidget {
    Q_OBJECT
public:
    explicit BrandTileWidget(QWidget* parent = nullptr, int side = int(BrandTile::side));

protected:
    void paintEvent(QPaintEvent* event) override;
};
