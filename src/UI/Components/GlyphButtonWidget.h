/*
 * A Qt button widget that holds a GlyphButton by value and overrides QAbstractButton's painting,
 * hit test, size hint and hover events; button() gives mutable access to that held value.
 */
#pragma once

#include "UI/Components/GlyphButton.h"

#include <QAbstractButton>

class GlyphButtonWidget : public QAbstractButton {
    Q_OBJECT
public:
    explicit GlyphButtonWidget(GlyphButton button, QWidget* parent = nullptr);

    GlyphButton& button() { return m_button; }
    // A new symbol or help text; the hover state stays.
    void setSymbol(const QString& symbol, const QString& help);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    GlyphButton m_button;
};
