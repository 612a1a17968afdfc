#pragma once

#include "UI/Components/GlassBackground.h"

#include <QWidget>

// A GlassBackground behind its content. Meant as a window of its own (or the whole of one): it sets
// the window translucent where a compositor runs, else cuts the window's shape to the panel.
// Children go into contentArea()'s layout.
class GlassBackgroundWidget : public QWidget {
    Q_OBJECT
public:
    explicit GlassBackgroundWidget(GlassBackground glass, QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = {});

    QWidget* contentArea() const { return m_content; }
    bool translucent() const { return m_translucent; }
    // The panel's rectangle in this widget (the whole widget less the shadow's room).
    QRectF panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void cutShape();

    GlassBackground m_glass;
    bool m_translucent;
    QWidget* m_content;
};
