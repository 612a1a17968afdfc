/*
 * Fits a plain-text label into whatever width it is painted at, working it out again on every
 * paint rather than keeping an elided string. scaleAt picks a font scale for single-line text,
 * scaledFont builds that font, and linesAt wraps or elides the text at a width. paintEvent,
 * shownText and isElided all run that same scale-then-lines sequence. In multi-line mode the label
 * reports height-for-width, so layouts give it one line spacing per wrapped line, and its minimum
 * width hint is always 0.
 */
#include "ElidedLabel.h"

#include "UI/Components/Plain.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    // The ignored horizontal policy lets layouts shrink the label below its text's width; the text
    // is elided at paint time instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setMinimumScale(qreal scale)
{
    // Clamped to the range 0.1 to 1, so 0.05 becomes 0.1 and any value above 1 turns shrinking
    // off.
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    // There is always at least one line; height-for-width is switched on only when wrapping, and
    // updateGeometry makes layouts ask again.
    m_lines = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_lines > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QFont ElidedLabel::scaledFont(qreal scale) const
{
    QFont scaled = font();
    if (scale >= 1.0) {
        return scaled;
    }
    // A font set in pixels reports a point size of -1, so it takes the pixel branch: 13 px at 0.8
    // rounds to 10 px, and never goes below 1.
    if (scaled.pointSizeF() > 0) {
        scaled.setPointSizeF(scaled.pointSizeF() * scale);
    } else {
        scaled.setPixelSize(std::max(1, qRound(scaled.pixelSize() * scale)));
    }
    return scaled;
}

qreal ElidedLabel::scaleAt(int width) const
{
    // Shrinking applies only to single-line text; wrapped text always paints at full size.
    if (m_minimumScale >= 1.0 || m_lines > 1) {
        return 1.0;
    }
    const auto advance = [&](qreal scale) { return QFontMetricsF(scaledFont(scale)).horizontalAdvance(text()); };
    const qreal full = advance(1.0);
    // Text that already fits, or text with no advance, needs no shrinking, which also keeps the
    // division below from dividing by zero.
    if (full <= width || full <= 0) {
        return 1.0;
    }
    // Font sizes do not scale widths exactly: step down from the proportional guess until it fits.
    qreal scale = std::max(m_minimumScale, width / full);
    // Example: a full width of 200 in 150 px gives a first guess of 0.75; if that still measures
    // 152 the loop tries 0.73, 0.71 and so on until the text fits or the minimum is reached, where
    // it is then elided.
    while (scale > m_minimumScale && advance(scale) > width) {
        scale = std::max(m_minimumScale, scale - 0.02);
    }
    return scale;
}

qreal ElidedLabel::fittedScale() const
{
    return scaleAt(contentsRect().width());
}

QStringList ElidedLabel::linesAt(int width, const QFont& font, bool* elided) const
{
    const QFontMetrics metrics(font);
    QString all = text();
    if (elided) {
        *elided = false;
    }
    // Single-line text elides with the label's own mode; the wrapped branch below always elides
    // its last line on the right.
    if (m_lines == 1) {
        const QString shown = metrics.elidedText(all, m_mode, width);
        if (elided) {
            *elided = shown != all;
        }
        return {shown};
    }
    // One paragraph: line breaks in the text are spaces here.
    all.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList lines;
    QTextLayout layout(all, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Once only one line of room is left, everything from that line's start is elided into it
        // instead of wrapping further, so at most m_lines lines come back.
        if (int(lines.size()) == m_lines - 1) {
            // The last line there is room for takes the rest of the text, elided.
            const QString rest = all.mid(line.textStart()).trimmed();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            if (elided) {
                *elided = lines.back() != rest;
            }
            break;
        }
        // Trimming drops the space a word-boundary break leaves at a line's end.
        lines << all.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // If the layout produced no line, one empty string keeps paintEvent's front() valid and the
    // line count at one.
    if (lines.isEmpty()) {
        lines << QString();
    }
    return lines;
}

int ElidedLabel::lineCount(int width) const
{
    // Counts lines in the unscaled font, which matches wrapped painting because scaleAt returns 1
    // whenever there is more than one line.
    return int(linesAt(width, font()).size());
}

QString ElidedLabel::shownText() const
{
    const int width = contentsRect().width();
    return linesAt(width, scaledFont(scaleAt(width))).join(QLatin1Char('\n'));
}

bool ElidedLabel::isElided() const
{
    const int width = contentsRect().width() - 2 * margin();
    bool elided = false;
    linesAt(width, scaledFont(scaleAt(width)), &elided);
    return elided;
}

bool ElidedLabel::event(QEvent* event)
{
    // The whole-text tip appears only when it is enabled, no tool tip is set and the text is
    // elided right now; returning true stops QLabel from showing its own.
    if (event->type() == QEvent::ToolTip && m_wholeTextToolTip && toolTip().isEmpty() && isElided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Plain::toolTip(text()), this);
        return true;
    }
    return QLabel::event(event);
}

int ElidedLabel::heightFor(int lines) const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Example: a height of 16, a line spacing of 18, three lines, contents margins of 2 top and
    // bottom and a margin of 0 give 16 + 36 + 4 = 56.
    return metrics.height() + (lines - 1) * metrics.lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

QSize ElidedLabel::sizeHint() const
{
    if (m_lines == 1) {
        return QLabel::sizeHint();
    }
    const QMargins margins = contentsMargins();
    // The wrapped label's width hint is the whole text on one line, while its height hint is a
    // single line; heightForWidth supplies the real height.
    const int width = QFontMetrics(font()).horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin();
    return QSize(width, heightFor(1));
}

QSize ElidedLabel::minimumSizeHint() const
{
    if (m_lines == 1) {
        // A minimum width of zero lets layouts squeeze the label to nothing; elision covers the
        // rest.
        return QSize(0, QLabel::minimumSizeHint().height());
    }
    return QSize(0, heightFor(1));
}

bool ElidedLabel::hasHeightForWidth() const
{
    return m_lines > 1;
}

int ElidedLabel::heightForWidth(int width) const
{
    if (m_lines == 1) {
        return QLabel::heightForWidth(width);
    }
    const QMargins margins = contentsMargins();
    // The width a layout offers includes the margins, so lines are counted in the room left inside
    // them.
    const int room = width - margins.left() - margins.right() - 2 * margin();
    return heightFor(lineCount(room));
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFont shown = scaledFont(scaleAt(box.width()));
    painter.setFont(shown);
    const QStringList lines = linesAt(box.width(), shown);
    if (lines.size() == 1) {
        // A single line keeps the label's full alignment, the vertical part included.
        painter.drawText(box, int(alignment()) | Qt::TextSingleLine, lines.front());
        return;
    }
    const QFontMetrics metrics(shown);
    // The block's height matches heightFor without the margins, so the wrapped lines are aligned
    // as one unit inside box.
    const int height = metrics.height() + int(lines.size() - 1) * metrics.lineSpacing();
    int top = box.top();
    if (alignment() & Qt::AlignBottom) {
        // bottom() is the last row inside the rectangle, hence the +1.
        top = box.bottom() + 1 - height;
    } else if (alignment() & Qt::AlignVCenter) {
        top = box.top() + (box.height() - height) / 2;
    }
    const int horizontal = int(alignment() & Qt::AlignHorizontal_Mask);
    for (const QString& line : lines) {
        painter.drawText(QRect(box.left(), top, box.width(), metrics.height()), horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        top += metrics.lineSpacing();
    }
}
