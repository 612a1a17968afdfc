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
    // The panel's rectangle in this widget (the whole widget less the room around the panel).
    QRectF panelRect() const;
    // The room around the panel: by default the shadow's (none without a compositor). A window that
    // keeps a fixed clear border around its panel (the banner's 12 px) sets its own; without a
    // compositor the border is cut away with the rest of the window's shape.
    void setPanelMargins(QMargins margins);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void cutShape();

    GlassBackground m_glass;
    bool m_translucent;
    QMargins m_margins;
    QWidget* m_content;
};
