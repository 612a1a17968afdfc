/*
 * Builds the card's widgets once and keeps them in step with a CodeCard. The constructor lays out
 * the header, the code well, the warning row and the action row. refresh() reads the card's
 * getters and updates each child in place, skipping setters whose value is unchanged. The card's
 * changed() reaches refresh() through RefreshWhenShown. The service icon is a direct child of the
 * card, placed over a fixed slot in the header whenever the slot or header moves. In menu style,
 * two shortcuts and an application-wide event filter decide whether Ctrl+C and Return go to a
 * focused text field or to the card.
 */
#include "CodeCardWidget.h"

#include "UI/CodeCard/AccessibleCodeCard.h"
#include "UI/CodeCard/CodeWellWidget.h"
#include "UI/Components/AccessibleFactory.h"
#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/ActionButtonWidget.h"
#include "UI/Components/CodeTextWidget.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/ExpiryRingWidget.h"
#include "UI/Components/GlyphButtonWidget.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/Plain.h"
#include "UI/Components/RefreshWhenShown.h"
#include "UI/Components/ServiceIconWidget.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

// One symbol in a box, on an optional round plate.
class CodeCardWidget::Glyph : public QWidget {
public:
    // The widget is fixed at the box rounded up, and the symbol is drawn at its own size inside
    // it; e.g. the link glyph is box 32, symbol 15.
    Glyph(QString symbol, qreal box, qreal size, QWidget* parent = nullptr)
        : QWidget(parent), m_symbol(std::move(symbol)), m_size(size)
    {
        setFixedSize(qCeil(box), qCeil(box));
    }
    void setColors(QColor symbol, QColor plate = {})
    {
        // Repaints only on a real color change. The default, invalid plate color means no plate is
        // drawn.
        if (symbol != m_color || plate != m_plate) {
            m_color = symbol;
            m_plate = plate;
            update();
        }
    }
    // Set before the first paint; it is passed to Symbols::paint on every paint.
    QFont::Weight weight = QFont::Normal;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The round plate fills the whole box and is drawn first, so the symbol lies on top of it.
        if (m_plate.isValid()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_plate);
            painter.drawEllipse(QRectF(rect()));
        }
        Symbols::paint(painter, QRectF(rect()), m_symbol, m_color, m_size, weight);
    }

private:
    QString m_symbol;
    qreal m_size;
    QColor m_color;
    QColor m_plate;
};

namespace {

// Only these three Qt editors count as text fields; any other focused widget counts as no field.
bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

// Any widget that is not one of the three editors reports no selection.
bool hasSelection(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return line->hasSelectedText();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return text->textCursor().hasSelection();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return plain->textCursor().hasSelection();
    }
    return false;
}

} // namespace

// A null icon store or badge source falls back to the shared one.
CodeCardWidget::CodeCardWidget(CodeCard& card, QWidget* parent, IconStore* icons, OriginBadge* badges)
    : QWidget(parent), m_card(card), m_icons(icons ? icons : &IconStore::shared()),
      m_badges(badges ? badges : &OriginBadge::shared())
{
    AccessibleFactory::install<CodeCardWidget, AccessibleCodeCard>();
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // The tile takes its side in the header; what hangs over it (the application's larger icon, the
    // badge) is drawn over the card's padding, so the icon is a child of the card placed on its slot.
    m_iconSlot = new QWidget;
    m_iconSlot->setFixedSize(qCeil(CodeCard::iconSize), qCeil(CodeCard::iconSize));
    // The filter re-places the icon whenever the slot moves, resizes or is shown.
    m_iconSlot->installEventFilter(this);
    header->addWidget(m_iconSlot);
    // The icon is parented to the card rather than added to the header layout, so it can overhang
    // its slot; placeIcon() positions it.
    m_icon = new ServiceIconWidget(ServiceIcon(card.item(), CodeCard::iconSize, *m_icons, *m_badges),
                                   *m_icons, this);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    // One line each, elided: a long sender never widens the card.
    m_service = new ElidedLabel(Qt::ElideRight);
    m_service->setFont(Theme::headline());
    m_origination = new ElidedLabel(Qt::ElideRight);
    m_origination->setFont(Theme::subheadline());
    names->addStretch();
    names->addWidget(m_service);
    names->addWidget(m_origination);
    names->addStretch();
    header->addLayout(names, 1);
    header->addSpacing(8);
    // The link button's help is filled in by refresh(), from the card.
    m_linkButton = new GlyphButtonWidget({QStringLiteral("link"), QString(), [this] {
                                              m_card.open();
                                          }});
    header->addWidget(m_linkButton);
    m_dismiss = new GlyphButtonWidget({QStringLiteral("xmark"), QStringLiteral("Dismiss"), [this] {
                                           m_card.dismiss();
                                       }});
    header->addWidget(m_dismiss);
    m_age = Plain::label(Theme::subheadline());
    header->addWidget(m_age);
    m_header = new QWidget;
    // The header is 38 high, the same as CodeCard::iconSize, the slot's side.
    m_header->setFixedHeight(38);
    m_header->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    // Moving or resizing the header shifts the slot within the card even when the slot itself gets
    // no Move event, so the header is watched too.
    m_header->installEventFilter(this);
    column->addWidget(m_header);

    // Code well.
    m_well = new CodeWellWidget(card);
    auto* well = new QHBoxLayout(m_well);
    well->setContentsMargins(16, 0, 14, 0);
    well->setSpacing(10);
    // The code and the link content sit side by side in the well; refresh() shows exactly one of
    // them.
    m_code = new CodeTextWidget(card.codeText());
    well->addWidget(m_code);
    m_linkContent = new QWidget;
    auto* link = new QHBoxLayout(m_linkContent);
    link->setContentsMargins(0, 0, 0, 0);
    link->setSpacing(10);
    m_linkGlyph = new Glyph(QStringLiteral("link"), 32, 15);
    m_linkGlyph->weight = QFont::DemiBold;
    link->addWidget(m_linkGlyph);
    auto* linkTexts = new QVBoxLayout;
    linkTexts->setSpacing(1);
    auto* domain = new ElidedLabel(Qt::ElideRight);
    domain->setFont(Theme::font(16, QFont::DemiBold));
    domain->setMinimumScale(CodeCard::domainMinimumScale);
    m_linkDomain = domain;
    m_linkDetail = new ElidedLabel(Qt::ElideMiddle);
    m_linkDetail->setFont(Theme::subheadline());
    linkTexts->addStretch();
    linkTexts->addWidget(m_linkDomain);
    linkTexts->addWidget(m_linkDetail);
    linkTexts->addStretch();
    link->addLayout(linkTexts, 1);
    well->addWidget(m_linkContent, 1);
    // The stretch pushes the live and expired groups to the well's right end; refresh() shows
    // exactly one of them.
    well->addStretch();
    well->addSpacing(6);
    m_live = new QWidget;
    auto* live = new QHBoxLayout(m_live);
    live->setContentsMargins(0, 0, 0, 0);
    live->setSpacing(8);
    m_remaining = Plain::label(Theme::font(12, QFont::Medium));
    m_ring = new ExpiryRingWidget(card.ring());
    live->addWidget(m_remaining);
    live->addWidget(m_ring);
    well->addWidget(m_live);
    m_expired = new QWidget;
    auto* expired = new QHBoxLayout(m_expired);
    expired->setContentsMargins(0, 0, 0, 0);
    expired->setSpacing(4);
    m_expiredGlyph = new Glyph(QStringLiteral("clock.badge.xmark"), 16, 12);
    m_expiredText = Plain::label(Theme::font(12, QFont::DemiBold));
    m_expiredText->setText(QStringLiteral("Expired"));
    expired->addWidget(m_expiredGlyph);
    expired->addWidget(m_expiredText);
    well->addWidget(m_expired);
    column->addWidget(m_well);

    // Link warning.
    m_warningRow = new QWidget;
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    m_warningGlyph = new Glyph(QStringLiteral("exclamationmark.triangle.fill"), 16, 11);
    warning->addWidget(m_warningGlyph, 0, Qt::AlignTop);
    auto* warningText = new ElidedLabel(Qt::ElideRight);
    warningText->setFont(Theme::subheadline());
    warningText->setMaximumLines(CodeCard::warningLines);
    m_warning = warningText;
    warning->addWidget(m_warning, 1);
    column->addWidget(m_warningRow);

    // Action row.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Both buttons start empty and are filled by the first refresh() from actions().
    m_primary = new ActionButtonWidget({});
    m_secondary = new ActionButtonWidget({});
    actions->addWidget(m_primary);
    actions->addWidget(m_secondary);
    column->addLayout(actions);
    // The action list is read at click time, so the button follows the current state: copy on a
    // card with a code, open on a link-only card. actions() never returns an empty list.
    connect(m_primary, &QAbstractButton::clicked, this, [this] {
        const std::vector<CodeCard::Action> all = m_card.actions();
        all.front().copies ? m_card.copy() : m_card.open();
    });
    // The secondary button is shown only on link-only cards, where it is the copy-link action.
    connect(m_secondary, &QAbstractButton::clicked, this, [this] { m_card.copy(); });

    if (card.style() == CodeCard::Style::menu) {
        m_copyKey = new QShortcut(QKeySequence::Copy, this);
        connect(m_copyKey, &QShortcut::activated, this, [this] {
            // When the card declines Ctrl+C, a focused QLineEdit is asked to copy its own
            // selection.
            if (!m_card.copyKey(textFocus())) {
                if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
                    line->copy();
                }
            }
        });
        m_returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
        connect(m_returnKey, &QShortcut::activated, this, [this] { m_card.returnKey(textFocus()); });
        // A text field claims Ctrl+C and Return before shortcuts see them: it keeps Ctrl+C only
        // while it has selected text, and Return always.
        qApp->installEventFilter(this);
    }

    // The first refresh runs now, so the children are filled before the widget is first shown.
    m_whenShown = new RefreshWhenShown(*this, [this] { refresh(); });
    connect(&m_card, &CodeCard::changed, m_whenShown, &RefreshWhenShown::request);
    refresh();
}

void CodeCardWidget::catchUp()
{
    m_whenShown->catchUp();
}

CodeCardWidget::~CodeCardWidget()
{
    // The application-wide filter is installed only in menu style, which is exactly when m_copyKey
    // exists.
    if (m_copyKey) {
        qApp->removeEventFilter(this);
    }
}

QWidget* CodeCardWidget::well() const
{
    return m_well;
}

CodeCard::TextFocus CodeCardWidget::textFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    // Focus in another window, or on a widget that is not a text field, counts as none.
    if (!focus || focus->window() != window() || !isTextField(focus)) {
        return CodeCard::TextFocus::none;
    }
    return hasSelection(focus) ? CodeCard::TextFocus::fieldWithSelection : CodeCard::TextFocus::field;
}

void CodeCardWidget::placeIcon()
{
    if (!m_icon) {
        return;
    }
    // The slot's top-left corner in the card's coordinates, minus the tile's origin in the icon
    // widget, puts the tile exactly on the slot; anything outside the tile spills into the
    // padding. raise() keeps later siblings from covering it.
    m_icon->move(m_iconSlot->mapTo(this, QPoint(0, 0)) - m_icon->tileOrigin().toPoint());
    m_icon->raise();
}

bool CodeCardWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the slot and the header only trigger placement, and they always pass through.
    if (watched == m_iconSlot || watched == m_header) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::Show) {
            placeIcon();
        }
        return false;
    }
    // Apart from those, only ShortcutOverride matters. Qt sends it to the focused widget before
    // shortcuts: accepting it keeps the key for the widget, and ignoring it lets a shortcut fire.
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // Only text fields in this card's window count, and only while the card is visible.
    if (widget->window() != window() || !isTextField(widget) || !isVisible()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Returning true keeps the event away from the field, so its own override handling cannot
    // claim the key.
    if (key->matches(QKeySequence::Copy) && !hasSelection(widget)) {
        // Not the field's: the card's shortcut copies.
        key->ignore();
        return true;
    }
    // Plain Return is accepted, so the field keeps it and the card's Return shortcut never fires
    // while a field has focus.
    if (key->key() == Qt::Key_Return && key->modifiers() == Qt::NoModifier) {
        key->accept();
        return true;
    }
    return false;
}

void CodeCardWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // The hover flag drives blur, the dismiss button and, in banner style, the banner's hide
    // timer.
    m_card.setHoveringCard(true);
}

void CodeCardWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_card.setHoveringCard(false);
}

void CodeCardWidget::refresh()
{
    const CodeItem& item = m_card.item();
    const QPalette& p = palette();
    // The icon is rebuilt only when the item differs, then placed again for the new icon.
    if (m_icon->icon().item() != item) {
        m_icon->setIcon(ServiceIcon(item, CodeCard::iconSize, *m_icons, *m_badges));
        placeIcon();
    }
    Plain::update(*m_service, m_card.service());
    Plain::update(*m_origination, m_card.origination());
    Theme::setTextColor(*m_origination, Theme::secondary(p));
    m_linkButton->setVisible(m_card.showsLinkButton());
    if (m_card.showsLinkButton()) {
        m_linkButton->setSymbol(QStringLiteral("link"), m_card.linkButtonHelp());
    }
    m_dismiss->setVisible(m_card.showsDismiss());
    // Dismiss and age share the header's end, and exactly one of them is visible.
    m_age->setVisible(!m_card.showsDismiss());
    Plain::update(*m_age, m_card.age());
    Theme::setTextColor(*m_age, Theme::secondary(p));

    const bool live = m_card.live();
    const bool linkOnly = m_card.linkOnly();
    m_code->setVisible(!linkOnly);
    m_linkContent->setVisible(linkOnly);
    if (!linkOnly) {
        const CodeText text = m_card.codeText();
        // Only the code and the concealment are compared, so a refresh that changes neither leaves
        // the code widget untouched.
        if (!(text.code == m_code->text().code && text.concealed == m_code->text().concealed)) {
            m_code->setText(text);
        }
        Theme::setTextColor(*m_code, live ? Theme::primary(p) : Theme::tertiary(p));
    } else {
        Plain::update(*m_linkDomain, m_card.linkDomain());
        Plain::update(*m_linkDetail, m_card.linkDetail());
        // An expired link fades to 0.5, and the glyph's plate is the accent at 13% of that.
        const qreal opacity = m_card.linkOpacity();
        Theme::setTextColor(*m_linkDomain, Theme::withOpacity(Theme::primary(p), opacity));
        Theme::setTextColor(*m_linkDetail, Theme::withOpacity(Theme::secondary(p), opacity));
        const QColor accent = Theme::withOpacity(Theme::accent(p), opacity);
        m_linkGlyph->setColors(accent, Theme::withOpacity(accent, 0.13));
    }
    // The live group (remaining time and ring) and the expired group are mutually exclusive.
    m_live->setVisible(live);
    m_expired->setVisible(!live);
    if (live) {
        Plain::update(*m_remaining, m_card.remaining());
        Theme::setTextColor(*m_remaining, Theme::secondary(p));
        m_ring->setRing(m_card.ring());
    } else {
        Theme::setTextColor(*m_expiredText, Theme::textColor(Theme::Fixed::red, p));
        m_expiredGlyph->setColors(Theme::color(Theme::Fixed::red, p));
    }
    Plain::updateToolTip(*m_well, m_card.wellHelp());
    m_well->setFillOpacity(m_card.wellFillOpacity());
    // The well's accessible name and description come from the card, so they are re-read on every
    // refresh.
    m_well->refreshAccessible();
    if (m_card.style() == CodeCard::Style::menu) {
        // The card is an item of the popover's list, named by what it shows.
        AccessibleWidgets::tellChange(*this, QAccessible::NameChanged, m_spokenName, m_card.accessibleName());
    }

    const std::optional<QString> warning = m_card.linkWarning();
    m_warningRow->setVisible(warning.has_value());
    if (warning) {
        Plain::update(*m_warning, *warning);
        Plain::updateToolTip(*m_warning, *warning);
        Theme::setTextColor(*m_warning, Theme::textColor(Theme::Fixed::orange, p));
        m_warningGlyph->setColors(Theme::color(Theme::Fixed::orange, p));
    }

    const std::vector<CodeCard::Action> actions = m_card.actions();
    // The first action always exists. Each button is reassigned only when its content changes.
    if (!(m_primary->button() == actions[0].button)) {
        m_primary->setButton(actions[0].button);
    }
    Plain::updateToolTip(*m_primary, actions[0].help);
    // The secondary button is visible only when there are two actions, i.e. on a link-only card.
    m_secondary->setVisible(actions.size() > 1);
    if (actions.size() > 1) {
        if (!(m_secondary->button() == actions[1].button)) {
            m_secondary->setButton(actions[1].button);
        }
        Plain::updateToolTip(*m_secondary, actions[1].help);
    }
}
