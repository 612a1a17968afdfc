#pragma once

#include "UI/Components/ActionButton.h"

#include <QAbstractButton>

class QVariantAnimation;

// An ActionButton painted as a capsule that fills the width it is given. Pressing shrinks it to 97 %
// and 85 % opacity with a short ease; a new symbol cross-fades with the old one.
class ActionButtonWidget : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActionButtonWidget(ActionButton button, QWidget* parent = nullptr);

    void setButton(ActionButton button);
    const ActionButton& button() const { return m_button; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void animatePress(bool pressed);

    ActionButton m_button;
    QString m_previousSymbol;
    qreal m_press = 0;   // 0 released ... 1 pressed
    qreal m_replace = 1; // 0 the previous symbol ... 1 the current one
    QVariantAnimation* m_pressAnimation;
    QVariantAnimation* m_replaceAnimation;
};
