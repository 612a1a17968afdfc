#pragma once

#include <QLabel>

// A one-line plain-text label that elides its text to the width it is given when it paints, so the
// text follows every resize (a label elided once at a width it no longer has is cut instead).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The text as painted at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};
