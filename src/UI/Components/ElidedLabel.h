#pragma once

#include <QLabel>

class QFont;

// A plain-text label that fits its text in the width it is given when it paints, so the text follows
// every resize (a label elided once at a width it no longer has is cut instead). By default one line,
// elided; it can first shrink its font down to a minimum scale, and it can wrap at word boundaries
// onto a few lines, the last of them elided. It never asks for more width than it gets.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    // Before eliding, the font shrinks to as little as `scale` of its size (1: it never shrinks).
    void setMinimumScale(qreal scale);
    // Wraps onto at most `lines` lines (1: one line, the default).
    void setMaximumLines(int lines);
    int maximumLines() const { return m_lines; }
    // While the text is elided and the label has no tool tip of its own, pointing at it shows the
    // whole text (literally, as plain text); otherwise the tool tip of the label or its parent.
    void setWholeTextToolTip(bool on) { m_wholeTextToolTip = on; }

    // The text as painted at the current width, its lines joined by '\n'.
    QString shownText() const;
    // The scale the font is painted at in the current width (1 when the text fits).
    qreal fittedScale() const;
    // The number of lines painted at a width.
    int lineCount(int width) const;
    // Whether the text is cut short ("…") at the current width.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesAt(int width, const QFont& font, bool* elided = nullptr) const;
    qreal scaleAt(int width) const;
    QFont scaledFont(qreal scale) const;
    int heightFor(int lines) const;

    Qt::TextElideMode m_mode;
    qreal m_minimumScale = 1.0;
    int m_lines = 1;
    bool m_wholeTextToolTip = false;
};
