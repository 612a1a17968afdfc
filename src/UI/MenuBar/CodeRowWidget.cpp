/*
 * Builds the widget for one CodeRow. From left to right it holds the icon, a column (service, pin,
 * age, status, subline, preview) and at the trailing end either the code with a check or expiry
 * ring, or an Open button. Row changes go through RefreshWhenShown, and refresh() takes one Look
 * and touches only what differs. The widget also reports hover to the row and turns a left release
 * into a click. It opens the item menu on a context request, paints the selected or hovered
 * background, and bounces the check when a copy lands.
 */
#include "CodeRowWidget.h"

#include "Model/AppModel.h"
#include "UI/Components/AccessibleFactory.h"
#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/ActionButtonWidget.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/ExpiryRingWidget.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/Motion.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/Plain.h"
#include "UI/Components/RefreshWhenShown.h"
#include "UI/Components/ServiceIconWidget.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"
#include "UI/MenuBar/AccessibleCodeRow.h"
#include "UI/MenuBar/CodeMenuWidget.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The check's bounce runs from scale 1.0 up to 1.25 at the halfway mark and back, over this many
// milliseconds.
constexpr int bounceMs = 300;

// One symbol painted at a scale around its centre.
class SymbolWidget : public QWidget {
public:
    SymbolWidget(QString symbol, qreal size, QWidget* parent = nullptr)
        : QWidget(parent), m_symbol(std::move(symbol)), m_size(size)
    {
        // Two pixels larger than the symbol size rounded up: a size of 9 gives an 11 by 11 widget.
        setFixedSize(qCeil(size) + 2, qCeil(size) + 2);
    }
    std::function<qreal()> scale;
    std::function<QColor()> color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Scales about the widget's centre by moving the centre to the origin, scaling and moving
        // back. With no scale or colour function set, it paints at 1.0 in the tertiary colour.
        const qreal s = scale ? scale() : 1.0;
        const QPointF c = QRectF(rect()).center();
        painter.translate(c);
        painter.scale(s, s);
        painter.translate(-c);
        Symbols::paint(painter, QRectF(rect()), m_symbol, color ? color() : Theme::tertiary(palette()),
                       m_size);
    }

private:
    QString m_symbol;
    qreal m_size;
};

} // namespace

CodeRowWidget::CodeRowWidget(CodeRow& row, QWidget* parent, IconStore* icons, OriginBadge* badges)
    : QWidget(parent), m_row(row), m_icons(icons ? icons : &IconStore::shared()),
      m_badges(badges ? badges : &OriginBadge::shared()), m_bounce(new QVariantAnimation(this))
{
    AccessibleFactory::install<CodeRowWidget, AccessibleCodeRow>();
    setAttribute(Qt::WA_Hover);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(11);
    m_icon = new ServiceIconWidget(ServiceIcon(row.item(), CodeRow::iconSize, *m_icons, *m_badges), *m_icons);
    line->addWidget(m_icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    // The service gives way first when the row is narrow (under a scroll bar): it elides, so the age
    // and the status stay whole and the row never grows wider than the list.
    m_service = new ElidedLabel(Qt::ElideRight);
    m_service->setFont(Theme::font(13, QFont::DemiBold));
    m_service->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    first->addWidget(m_service);
    auto* pin = new SymbolWidget(QStringLiteral("pin.fill"), 9);
    pin->setAccessibleName(QStringLiteral("Pinned"));
    m_pin = pin;
    first->addWidget(m_pin);
    m_age = Plain::label(Theme::subheadline());
    first->addWidget(m_age);
    m_status = Plain::label(Theme::caption());
    first->addWidget(m_status);
    first->addStretch();
    column->addLayout(first);
    m_subline = new ElidedLabel(Qt::ElideRight);
    m_subline->setFont(Theme::subheadline());
    column->addWidget(m_subline);
    m_preview = new ElidedLabel(Qt::ElideRight);
    m_preview->setFont(Theme::caption());
    column->addWidget(m_preview);
    line->addLayout(column, 1);
    line->addSpacing(8);

    m_trailing = new QWidget;
    auto* trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(8);
    m_indicator = new QWidget;
    // A fixed 14 px square holds both the check and the ring, one shown at a time, so the code
    // does not shift when one replaces the other.
    m_indicator->setFixedSize(int(CodeRow::indicatorWidth), int(CodeRow::indicatorWidth));
    auto* check = new SymbolWidget(QStringLiteral("checkmark.circle.fill"), 14, m_indicator);
    // The check widget is 16 px, so the one-pixel offset centres it on the 14 px square.
    check->move(-1, -1);
    // The scale follows m_checkScale, which the bounce animation sets.
    check->scale = [this] {
        return m_checkScale;
    };
    check->color = [this] {
        return Theme::accent(palette());
    };
    check->setToolTip(QStringLiteral("On the clipboard"));
    check->setAccessibleName(QStringLiteral("Copied"));
    m_check = check;
    m_ring = new ExpiryRingWidget(row.ring(), m_indicator);
    trailing->addWidget(m_indicator);
    m_code = Plain::label(Theme::font(15, QFont::Medium));
    m_blur = new QGraphicsBlurEffect(this);
    m_blur->setBlurRadius(CodeRow::blurRadius);
    m_code->setGraphicsEffect(m_blur);
    trailing->addWidget(m_code);
    line->addWidget(m_trailing);
    m_open = new ActionButtonWidget({QStringLiteral("Open"), QString(), {false}});
    m_open->setFixedWidth(qMax(m_open->sizeHint().width(), 64));
    line->addWidget(m_open);
    connect(m_open, &QAbstractButton::clicked, this, [this] { m_row.openLink(); });

    m_menu = new CodeMenuWidget(
        row.model(), [this] { return CodeMenu(m_row.item(), m_row.model(), m_row.clock()); }, this);

    m_bounce->setDuration(bounceMs);
    m_bounce->setKeyValueAt(0.0, 1.0);
    m_bounce->setKeyValueAt(0.5, 1.25);
    m_bounce->setKeyValueAt(1.0, 1.0);
    connect(m_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_checkScale = value.toReal();
        m_check->update();
    });

    // Row changes only request a refresh through RefreshWhenShown; the first refresh runs here
    // directly, so the widget starts filled.
    m_whenShown = new RefreshWhenShown(*this, [this] { refresh(); });
    connect(&m_row, &CodeRow::changed, m_whenShown, &RefreshWhenShown::request);
    refresh();
}

void CodeRowWidget::catchUp()
{
    m_whenShown->catchUp();
}

qreal CodeRowWidget::codeBlurRadius() const
{
    // Reports 0 while the effect is off, not the radius it keeps.
    return m_blur->isEnabled() ? m_blur->blurRadius() : 0;
}

void CodeRowWidget::refresh()
{
    const CodeItem& item = m_row.item();
    const CodeRow::Look look = m_row.look();
    const QPalette& p = palette();
    // The icon is rebuilt only for a different item; a tick keeps it.
    if (m_icon->icon().item() != item) {
        m_icon->setIcon(ServiceIcon(item, CodeRow::iconSize, *m_icons, *m_badges));
    }
    Plain::update(*m_service, look.service);
    m_pin->setVisible(look.pinned);
    // Vault rows hide the age label, whose text is empty for them anyway.
    m_age->setVisible(!m_row.vault());
    Plain::update(*m_age, look.age);
    Theme::setTextColor(*m_age, Theme::tertiary(p));
    const CodeRow::Status status = look.status;
    m_status->setVisible(status != CodeRow::Status::none);
    Plain::update(*m_status, look.statusText);
    QFont statusFont = Theme::caption();
    // The status word is semibold for "Copied" and medium otherwise; the font is set only when it
    // differs.
    statusFont.setWeight(status == CodeRow::Status::copied ? QFont::DemiBold : QFont::Medium);
    if (m_status->font() != statusFont) {
        m_status->setFont(statusFont);
    }
    Theme::setTextColor(*m_status, status == CodeRow::Status::copied ? Theme::accent(p) : Theme::tertiary(p));
    Plain::update(*m_subline, look.subline);
    Theme::setTextColor(*m_subline, Theme::secondary(p));
    m_preview->setVisible(look.showsPreview);
    // A hidden preview keeps its old text: the label is updated only while it shows.
    if (look.showsPreview) {
        Plain::update(*m_preview, look.context);
        Theme::setTextColor(*m_preview, Theme::tertiary(p));
    }

    m_open->setVisible(look.showsOpen);
    // The Open button and the trailing code part replace each other, and the hidden one is not
    // updated.
    m_trailing->setVisible(!look.showsOpen);
    if (look.showsOpen) {
        Plain::updateToolTip(*m_open, look.openHelp);
    } else {
        const CodeRow::Indicator indicator = look.indicator;
        m_check->setVisible(indicator == CodeRow::Indicator::check);
        m_ring->setVisible(indicator == CodeRow::Indicator::ring);
        if (indicator == CodeRow::Indicator::ring) {
            m_ring->setRing(m_row.ring());
        }
        const bool held = indicator == CodeRow::Indicator::check;
        // The bounce starts only on the change from not held to held, and only with motion
        // enabled; a refresh that finds the code still held does not restart it.
        if (held && !m_wasHeld && Motion::enabled()) {
            m_bounce->start();
        }
        m_wasHeld = held;
        Plain::update(*m_code, look.code);
        const CodeRow::Tone tone = look.codeTone;
        Theme::setTextColor(*m_code, tone == CodeRow::Tone::accent    ? Theme::accent(p)
                                     : tone == CodeRow::Tone::primary ? Theme::primary(p)
                                                                      : Theme::tertiary(p));
        // The blur radius is fixed at construction; the look only switches the effect on or off.
        m_blur->setEnabled(look.codeBlur > 0);
    }
    Plain::updateToolTip(*this, look.help);
    // A screen reader keeps what it was told: a new name or description is said.
    AccessibleWidgets::tellChange(*this, QAccessible::NameChanged, m_spokenName, look.accessibleName);
    AccessibleWidgets::tellChange(*this, QAccessible::DescriptionChanged, m_spokenHelp, look.help);
    // The parts repaint themselves when they change; the row's own paint is its background, which a
    // tick leaves as it was: repainting it each time would redraw the whole row every second.
    const std::pair<qreal, bool> background{m_row.backgroundOpacity(), m_row.selected()};
    // Selection is part of the key because it also picks the colour and decides whether a shared
    // highlight takes over.
    if (background != m_background) {
        m_background = background;
        update();
    }
}

void CodeRowWidget::setSharedHighlight(bool shared)
{
    // While on, a selected row leaves its background to the shared highlight and paints none
    // itself.
    m_sharedHighlight = shared;
    update();
}

void CodeRowWidget::paintEvent(QPaintEvent*)
{
    const qreal opacity = m_row.backgroundOpacity();
    // Nothing is painted with no hover or selection, or when a shared highlight covers the
    // selected row.
    if (opacity <= 0 || (m_sharedHighlight && m_row.selected())) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inside the margins the list gives its rows, so neighbouring backgrounds keep off the edges.
    shape.addRoundedRect(QRectF(contentsRect()), 10, 10);
    const QColor base = m_row.selected() ? Theme::accent(palette()) : Theme::primary(palette());
    painter.fillPath(shape, Theme::withOpacity(base, opacity));
}

void CodeRowWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // The row's hover state drives the code's concealment and the row's background.
    m_row.setHovering(true);
}

void CodeRowWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_row.setHovering(false);
}

void CodeRowWidget::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from reaching the parent, so the release comes back to this
    // widget.
    event->accept();
}

void CodeRowWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: its release must not copy again.
    m_skipRelease = true;
    event->accept();
}

void CodeRowWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The flag is cleared by every release, so only the release right after a double click is
    // skipped.
    if (std::exchange(m_skipRelease, false)) {
        return;
    }
    // Only a left release still inside the row copies; dragging out before releasing cancels the
    // copy.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_row.click();
    }
}

void CodeRowWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu opens at the event's screen position, whether the request came from the keyboard or
    // the mouse.
    m_menu->popup(event->globalPos());
}
