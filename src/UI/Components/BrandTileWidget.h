#pragma once

#include <QWidget>

// A BrandTile, 22 × 22; hidden from accessibility.
class BrandTileWidget : public QWidget {
    Q_OBJECT
public:
    explicit BrandTileWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
