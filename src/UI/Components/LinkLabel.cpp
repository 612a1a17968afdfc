/*
 * A QLabel showing one rich-text link that the user can also reach and open from the keyboard. The
 * constructor installs an accessible interface and builds the anchor. A click opens the link
 * through the label's own external-link handling. Return, Enter or Space call open(). paintEvent
 * draws a capsule focus ring around the words.
 */
#include "LinkLabel.h"

#include "UI/Components/AccessibleFactory.h"
#include "UI/Components/FocusRing.h"
#include "UI/Components/Plain.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>

namespace {

constexpr int ringPadding = 4;

// Presents the label as a Link whose name is its words and whose press action opens its address.
class AccessibleLink : public QAccessibleWidget {
public:
    explicit AccessibleLink(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // One line, so a name with line breaks reads as a single phrase.
            return Plain::oneLine(link()->linkText());
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        // Press comes first, ahead of the actions the base widget offers.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            link()->open();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    // The constructor only ever gets a LinkLabel, so the widget can be cast back to one without a
    // check.
    LinkLabel* link() const { return static_cast<LinkLabel*>(widget()); }
};

} // namespace

LinkLabel::LinkLabel(const QString& text, const QString& address, QWidget* parent)
    : QLabel(parent), m_text(text), m_address(address)
{
    // Before the text is set: with a screen reader running, setting it makes the interface.
    AccessibleFactory::install<LinkLabel, AccessibleLink>();
    setTextFormat(Qt::RichText);
    // Both the address and the words are HTML-escaped, so a quote or an angle bracket in either
    // stays text instead of becoming markup.
    setText(QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(address.toHtmlEscaped(), Plain::oneLine(text).toHtmlEscaped()));
    setOpenExternalLinks(true);
    // Tab only: a click already opens the link, and taking focus on a click would show the ring.
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::open() const
{
    QDesktopServices::openUrl(QUrl(m_address));
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the numeric keypad carries KeypadModifier, so it counts as a plain press; with
        // Shift or Ctrl the key goes on to QLabel.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            open();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (hasFocus()) {
        // Round the words, not the width the layout gives the label; a little wider than they are,
        // inside the label's own height.
        const QRect words = style()->itemTextRect(fontMetrics(), contentsRect(), int(alignment()), true,
                                                  Plain::oneLine(m_text));
        // Half the ring's stroke width, so the stroke drawn along the clipped rectangle stays
        // inside the widget.
        const qreal inset = FocusRing::width / 2;
        // With words 60 wide and ringPadding 4, the ring is 68 wide, cut back to the label's inset
        // rectangle when that is narrower.
        const QRectF ring = QRectF(words.adjusted(-ringPadding, 0, ringPadding, 0))
                                .intersected(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
        QPainter painter(this);
        FocusRing::paint(painter, FocusRing::capsule(ring), palette());
    }
}

bool LinkLabel::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);
}
