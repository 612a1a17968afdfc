#pragma once

#include "UI/Components/SourceBadge.h"

#include <QWidget>

class QLabel;

// The dot and the text of a SourceBadge; the text wraps onto further lines and the dot stays level
// with the first one.
class SourceBadgeWidget : public QWidget {
    Q_OBJECT
public:
    explicit SourceBadgeWidget(SourceBadge badge, QWidget* parent = nullptr);

    void setBadge(SourceBadge badge);
    const SourceBadge& badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply();

    SourceBadge m_badge;
    QLabel* m_label;
};
