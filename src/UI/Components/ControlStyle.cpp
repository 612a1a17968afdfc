/*
 * Overrides a proxy style's drawing, sizing and geometry hooks for a few kinds of control,
 * recognised from their style options, and passes everything else to the base style. A plain push
 * button is drawn in two steps, bevel then label, with the label placed in the rectangle from
 * subElementRect, so sizeFromContents, subElementRect and the bevel must agree on the side padding
 * and the menu indicator width. Split-menu tool buttons are laid out by subControlRect and drawn
 * from those same rectangles, and scroll bars take every part from one helper for both layout and
 * painting. The destructive and panel-field flags travel as dynamic properties on the widget or
 * action itself.
 */
#include "ControlStyle.h"

#include "UI/Components/ActionButtonStyle.h"
#include "UI/Components/Divider.h"
#include "UI/Components/FocusRing.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QToolButton>

namespace {

// Property names written by setDestructive and setPanelField and read back by isDestructive and
// sizeFromContents.
constexpr const char* destructiveProperty = "varnoletDestructive";
constexpr const char* panelFieldProperty = "varnoletPanelField";
// Taken from the action buttons, so plain buttons match them in side padding and height.
constexpr int padding = int(ActionButtonStyle::horizontalPadding);
constexpr int minimumHeight = int(ActionButtonStyle::minimumHeight);
// Room above and below a label inside a capsule, as the action buttons keep it.
constexpr int verticalRoom = 8;
// Strength of the text-colour wash laid over a quiet capsule under the pointer.
constexpr qreal hoverOpacity = 0.04;
// Knob opacities at rest, under the pointer and while dragged, each applied to the text colour.
constexpr qreal knobOpacity = 0.28;
constexpr qreal knobHoverOpacity = 0.42;
constexpr qreal knobPressedOpacity = 0.55;
// Separator hairlines stop this far short of each side of the menu.
constexpr int separatorInset = 8;

// A push button that is no command link, flat or not: flat buttons are the links and rows that draw
// their own face; the others take the application's own look.
const QStyleOptionButton* pushButton(const QStyleOption* option, bool flat)
{
    // The Flat feature must equal `flat`, so each call picks one kind: false for the capsule
    // buttons, true for the focus ring on flat buttons.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || (button->features & QStyleOptionButton::CommandLinkButton) ||
        bool(button->features & QStyleOptionButton::Flat) != flat)
        return nullptr;
    return button;
}

// A push button of the application's own look.
const QStyleOptionButton* plainButton(const QStyleOption* option)
{
    return pushButton(option, false);
}

bool isProminent(const QStyleOptionButton& button)
{
    // A disabled button is never prominent, even when it is the default or checked, so it falls
    // back to the quiet capsule.
    return (button.state & QStyle::State_Enabled) &&
           ((button.features & QStyleOptionButton::DefaultButton) || (button.state & QStyle::State_On));
}

// A tool button with a border whose menu opens from its own part of the button.
const QStyleOptionToolButton* splitMenuButton(const QStyleOption* option)
{
    // Tool buttons without a split menu, and auto-raised ones, go to the base style.
    const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (!tool || !(tool->features & QStyleOptionToolButton::MenuButtonPopup) ||
        (tool->state & QStyle::State_AutoRaise))
        return nullptr;
    return tool;
}

// The red as text: the shade of it that reads on the surfaces the buttons and menus stand on.
QColor destructiveText(const QPalette& palette)
{
    return Theme::textColor(Theme::Fixed::red, palette);
}

QPainterPath capsule(const QRectF& box)
{
    QPainterPath path;
    // Half the height as radius gives fully round ends; a 32-high box gets 16.
    const qreal radius = box.height() / 2;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// The face of a plain button: the action button's capsule, quiet or prominent, pressed at 97 % and
// 85 % opacity, a touch darker under the pointer, with the accent ring while it has focus.
void paintCapsule(QPainter& painter, const QRect& bounds, const QPalette& palette, bool prominent,
                  QStyle::State state)
{
    const bool pressed = state & QStyle::State_Sunken;
    const ActionButtonStyle style{prominent};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(bounds);
    const qreal scale = ActionButtonStyle::scale(pressed);
    // Scaling about the centre shrinks a pressed button in place rather than towards its top-left
    // corner.
    painter.translate(whole.center());
    painter.scale(scale, scale);
    painter.translate(-whole.center());
    painter.setOpacity(painter.opacity() * ActionButtonStyle::opacity(pressed));
    // Inset by half a pixel, so the antialiased edge stays within the bounds.
    const QRectF box = whole.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = capsule(box);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, style.fillTop(palette));
    gradient.setColorAt(1, style.fill(palette));
    painter.fillPath(shape, gradient);
    // The hover wash is only for quiet enabled buttons; a prominent face keeps its fill.
    if (!prominent && (state & QStyle::State_Enabled) && (state & QStyle::State_MouseOver))
        painter.fillPath(shape, Theme::withOpacity(Theme::primary(palette), hoverOpacity));
    const QColor hairline = style.hairline(palette);
    // A fully transparent hairline is skipped rather than stroked.
    if (hairline.alpha() > 0)
        painter.strokePath(capsule(box.adjusted(0.25, 0.25, -0.25, -0.25)),
                           QPen(hairline, ActionButtonStyle::hairlineWidth));
    // The ring comes last, so it lies over the fill and the hairline.
    if (state & QStyle::State_HasFocus)
        FocusRing::paintCapsule(painter, box, palette, prominent, style.foreground(palette));
    painter.restore();
}

void paintChevron(QPainter& painter, const QRect& box, const QPalette& palette, bool enabled,
                  const QColor& color)
{
    // A disabled control takes the palette's disabled button-text colour in place of `color`.
    Symbols::paint(painter, QRectF(box), u"chevron.down",
                   enabled ? color : palette.color(QPalette::Disabled, QPalette::ButtonText),
                   ControlStyle::menuIndicatorSymbolSize, QFont::DemiBold);
}

// The knob and page areas of a scroll bar without arrow buttons: the track is the whole bar.
QRect scrollBarPart(const QStyleOptionSlider& bar, QStyle::SubControl part)
{
    const QRect whole = bar.rect;
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    // Widened to 64 bits, so a range from the lowest to the highest int cannot overflow.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    // With nothing to scroll, the knob fills the whole bar.
    int knob = length;
    if (range > 0) {
        // Length 200, range 0 to 300, page step 100: knob 200 × 100 / 400 = 50; at value 150 it
        // starts at 75, leaving a sub-page of 0 to 75 and an add-page of 125 to 200. A negative
        // page step counts as zero.
        knob = int(qint64(length) * qMax(0, bar.pageStep) / (range + qMax(0, bar.pageStep)));
        // Never shorter than the minimum knob unless the bar itself is shorter, and never longer
        // than the bar.
        knob = qBound(qMin(ControlStyle::scrollBarMinimumKnob, length), knob, length);
    }
    const int start = range > 0
                          ? QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                            length - knob, bar.upsideDown)
                          : 0;
    const auto span = [&](int from, int size) {
        const QRect r = horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                                   : QRect(whole.x(), whole.y() + from, whole.width(), size);
        // Horizontal parts are mirrored for right-to-left layouts; vertical ones are not.
        return horizontal ? QStyle::visualRect(bar.direction, whole, r) : r;
    };
    switch (part) {
    case QStyle::SC_ScrollBarGroove:
        return whole;
    case QStyle::SC_ScrollBarSlider:
        return span(start, knob);
    case QStyle::SC_ScrollBarSubPage:
        return span(0, start);
    case QStyle::SC_ScrollBarAddPage:
        return span(start + knob, length - start - knob);
    default:
        return QRect(); // no arrow buttons, no first/last buttons
    }
}

} // namespace

ControlStyle::ControlStyle(QStyle* base) : QProxyStyle(base) {}

void ControlStyle::install(QStyle* base)
{
    // QApplication takes ownership of the style it is given.
    QApplication::setStyle(new ControlStyle(base));
}

void ControlStyle::setDestructive(QObject& control, bool destructive)
{
    control.setProperty(destructiveProperty, destructive);
    // Only a widget is repainted here; a menu entry shows the change when its menu next paints.
    if (auto* widget = qobject_cast<QWidget*>(&control))
        widget->update();
}

void ControlStyle::setPanelField(QLineEdit& field)
{
    field.setFrame(false);
    // The panel is the field's background: a palette does it without a style sheet, which would
    // bring Qt's style-sheet machinery into memory for one field.
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field.setPalette(palette);
    // Read by sizeFromContents to give the field no room beyond its contents.
    field.setProperty(panelFieldProperty, true);
}

bool ControlStyle::isDestructive(const QObject* control)
{
    // A null control, such as a point in a menu with no action under it, is never destructive.
    return control && control->property(destructiveProperty).toBool();
}

void ControlStyle::polish(QWidget* widget)
{
    // Hover makes these widgets repaint as the pointer enters and leaves, which the hover wash and
    // the knob's hover shade depend on.
    QProxyStyle::polish(widget);
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget) ||
        qobject_cast<QScrollBar*>(widget))
        widget->setAttribute(Qt::WA_Hover);
}

void ControlStyle::polish(QPalette& palette)
{
    QProxyStyle::polish(palette);
    // A desktop palette read from its colour scheme may leave the hint text at Qt's own, black at
    // half strength, which vanishes on a dark field.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // A copy switched to each group, so Theme::placeholder reads that group's colours; the
        // Disabled group keeps its placeholder.
        QPalette one = palette;
        one.setCurrentColorGroup(group);
        palette.setColor(group, QPalette::PlaceholderText, Theme::placeholder(one));
    }
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    switch (element) {
    case CE_PushButton:
        if (const QStyleOptionButton* button = plainButton(option)) {
            // Both steps go through proxy(), so a style laid over this one can still change
            // either; the label gets the contents rectangle, which leaves room for the padding and
            // the chevron.
            proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
            QStyleOptionButton contents = *button;
            contents.rect = proxy()->subElementRect(SE_PushButtonContents, button, widget);
            proxy()->drawControl(CE_PushButtonLabel, &contents, painter, widget);
            return;
        }
        if (const QStyleOptionButton* link = pushButton(option, true); link && (link->state & State_HasFocus)) {
            // The desktop style marks a flat button's focus faintly or not at all: it takes the ring
            // of the other controls, as a capsule round its text.
            QStyleOptionButton plain = *link;
            // Focus is cleared before the base style draws, so its own marking does not show under
            // the ring.
            plain.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &plain, painter, widget);
            // The ring sits one pixel inside the button's rectangle.
            FocusRing::paint(*painter, FocusRing::capsule(QRectF(link->rect).adjusted(1, 1, -1, -1)),
                             link->palette);
            return;
        }
        break;
    case CE_PushButtonBevel:
        if (const QStyleOptionButton* button = plainButton(option)) {
            const bool prominent = isProminent(*button);
            paintCapsule(*painter, button->rect, button->palette, prominent, button->state);
            if (button->features & QStyleOptionButton::HasMenu) {
                // The chevron takes the menuIndicatorWidth pixels just inside the right padding,
                // the same strip subElementRect removes from the contents, so the label never runs
                // under it.
                const QRect indicator(button->rect.right() - padding - menuIndicatorWidth + 1,
                                      button->rect.top(), menuIndicatorWidth, button->rect.height());
                paintChevron(*painter, indicator, button->palette, button->state & State_Enabled,
                             prominent ? ActionButtonStyle{true}.foreground(button->palette)
                                       : Theme::secondary(button->palette));
            }
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (const QStyleOptionButton* button = plainButton(option)) {
            QStyleOptionButton label = *button;
            label.features &= ~QStyleOptionButton::HasMenu; // the bevel drew the chevron
            // Red applies only to quiet enabled buttons; a destructive default button keeps the
            // prominent colour.
            if (isProminent(*button))
                label.palette.setColor(QPalette::ButtonText,
                                       ActionButtonStyle{true}.foreground(button->palette));
            else if ((button->state & State_Enabled) && isDestructive(widget))
                label.palette.setColor(QPalette::ButtonText, destructiveText(button->palette));
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        break;
    case CE_MenuItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                // The base style shades its separator from the window colour, which disappears on a
                // dark menu; a hairline of the text colour shows on both.
                const int y = item->rect.center().y();
                painter->fillRect(
                    QRect(item->rect.left() + separatorInset, y, item->rect.width() - 2 * separatorInset, 1),
                    Theme::withOpacity(Theme::primary(item->palette), Divider::defaultOpacity * 1.5));
                return;
            }
            const auto* menu = qobject_cast<const QMenu*>(widget);
            // The option carries no action, so the entry's action is found at its centre; outside
            // a QMenu there is none, and the entry is drawn plainly.
            const QAction* action = menu ? menu->actionAt(item->rect.center()) : nullptr;
            if ((item->state & State_Enabled) && isDestructive(action)) {
                QStyleOptionMenuItem red = *item;
                const QColor text = destructiveText(item->palette);
                // Text, WindowText and ButtonText are all set, so the red holds whichever of them
                // the base style reads for the entry.
                red.palette.setColor(QPalette::Text, text);
                red.palette.setColor(QPalette::WindowText, text);
                red.palette.setColor(QPalette::ButtonText, text);
                QProxyStyle::drawControl(element, &red, painter, widget);
                return;
            }
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const
{
    if (control == CC_ToolButton) {
        if (const QStyleOptionToolButton* tool = splitMenuButton(option)) {
            // Always drawn quiet: a split tool button is never prominent.
            paintCapsule(*painter, tool->rect, tool->palette, false, tool->state);
            QStyleOptionToolButton label = *tool;
            // The label gets the button part inset by the left padding; the right padding lies in
            // the menu part.
            label.rect = proxy()
                             ->subControlRect(CC_ToolButton, tool, SC_ToolButton, widget)
                             .adjusted(padding, 0, 0, 0);
            label.state &= ~(State_Sunken | State_On); // the capsule shows the press; the label stays put
            proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
            const QRect menu = proxy()->subControlRect(CC_ToolButton, tool, SC_ToolButtonMenu, widget);
            // The chevron sits at the left of the menu part, so the padding falls to its right.
            paintChevron(*painter, QRect(menu.topLeft(), QSize(menuIndicatorWidth, menu.height())),
                         tool->palette, tool->state & State_Enabled, Theme::secondary(tool->palette));
            return;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            if (bar->maximum <= bar->minimum)
                return; // nothing to scroll: a clear track
            // Inset on every side, so in a 10-wide bar the knob is 6 wide and floats inside it.
            const QRect knob = proxy()
                                   ->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget)
                                   .adjusted(scrollBarKnobInset, scrollBarKnobInset, -scrollBarKnobInset,
                                             -scrollBarKnobInset);
            qreal opacity = knobOpacity;
            // The pressed shade shows only while the knob itself is held; pressing elsewhere on
            // the bar falls through to the hover check.
            if ((bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider))
                opacity = knobPressedOpacity;
            else if (bar->state & State_MouseOver)
                opacity = knobHoverOpacity;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            // Half the thinner side as radius gives round ends in either orientation.
            const qreal radius = qMin(knob.width(), knob.height()) / 2.0;
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::withOpacity(Theme::primary(bar->palette), opacity));
            painter->drawRoundedRect(QRectF(knob), radius, radius);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize ControlStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                     const QWidget* widget) const
{
    if (type == CT_PushButton) {
        if (const QStyleOptionButton* button = plainButton(option)) {
            // Contents 60 × 16 give 60 plus twice the padding in width and 24 in height, or
            // minimumHeight if that is taller; a menu adds 16 for the chevron.
            QSize size(contentsSize.width() + 2 * padding,
                       qMax(minimumHeight, contentsSize.height() + verticalRoom));
            if (button->features & QStyleOptionButton::HasMenu)
                size.rwidth() += menuIndicatorWidth;
            return size;
        }
    }
    if (type == CT_LineEdit && widget && widget->property(panelFieldProperty).toBool()) {
        return contentsSize; // none of the room the desktop style keeps around a field
    }
    if (type == CT_ToolButton && splitMenuButton(option)) {
        // The contents already hold the menu indicator's width.
        return QSize(contentsSize.width() + 2 * padding,
                     qMax(minimumHeight, contentsSize.height() + verticalRoom));
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

QRect ControlStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl subControl, const QWidget* widget) const
{
    if (control == CC_ToolButton) {
        if (const QStyleOptionToolButton* tool = splitMenuButton(option)) {
            const QRect r = tool->rect;
            // Menu part is the chevron plus the right padding; a 100-wide rectangle at x 0 with
            // menuWidth 28 gives a menu part of 72 to 99 and a button part of 0 to 71.
            const int menuWidth = menuIndicatorWidth + padding;
            if (subControl == SC_ToolButtonMenu)
                return QRect(r.right() - menuWidth + 1, r.top(), menuWidth, r.height());
            if (subControl == SC_ToolButton)
                return r.adjusted(0, 0, -menuWidth, 0);
        }
    }
    if (control == CC_ScrollBar) {
        // Every scroll-bar part comes from scrollBarPart, so arrow and first/last buttons get
        // empty rectangles.
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option))
            return scrollBarPart(*bar, subControl);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QRect ControlStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const
{
    if (element == SE_PushButtonContents) {
        if (const QStyleOptionButton* button = plainButton(option)) {
            QRect contents = button->rect.adjusted(padding, 0, -padding, 0);
            if (button->features & QStyleOptionButton::HasMenu)
                contents.setRight(contents.right() - menuIndicatorWidth);
            return contents;
        }
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        // The bar's thickness and the shortest knob, the same figures scrollBarPart and
        // drawComplexControl use.
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return scrollBarMinimumKnob;
    case PM_MenuButtonIndicator:
        // Only split tool buttons get this width; any other control keeps the base style's metric.
        if (splitMenuButton(option))
            return menuIndicatorWidth;
        break;
    case PM_ButtonDefaultIndicator:
        // No extra frame round a plain default button: the prominent capsule marks it instead.
        if (plainButton(option))
            return 0;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ControlStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_DialogButtonBox_ButtonsHaveIcons:
    // Dialog buttons get no icons, and scroll bars stay shown rather than appearing only while
    // scrolling.
    case SH_ScrollBar_Transient:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}
