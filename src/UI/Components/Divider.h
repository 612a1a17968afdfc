#pragma once

#include <QWidget>

// A hairline between parts of a view: one pixel of the text colour at a low opacity, so it reads
// the same in a light and a dark palette. It is drawn inside its contents margins, which is how a
// caller indents it.
class Divider : public QWidget {
public:
    static constexpr qreal defaultOpacity = 0.12;

    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr,
                     qreal opacity = defaultOpacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_opacity;
};
