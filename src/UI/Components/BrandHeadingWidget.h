#pragma once

#include <QWidget>

class QLabel;

// A BrandHeading: the 18 × 18 gradient mark (hidden from accessibility), 8 apart from the name.
class BrandHeadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit BrandHeadingWidget(QWidget* parent = nullptr);

    QLabel* nameLabel() const { return m_name; }

private:
    QLabel* m_name;
};
