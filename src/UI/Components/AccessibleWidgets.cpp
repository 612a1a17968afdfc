#include "AccessibleWidgets.h"

#include "UI/Components/AccessibleFactory.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>

namespace {

constexpr const char* decorativeKey = "varnoletDecorative";
constexpr const char* noticeKey = "varnoletNotice";

// Nothing to say: no name, no description, no children, and not shown, which is how Qt reports a
// widget that is not on screen (AT-SPI then leaves out "visible" and "showing", and Orca passes
// over it in its review and in the labels it guesses for a control). A glyph that says something
// the words beside it do not (a step done) is given an accessible name, and then says that: often
// after its text, and with it this interface, was made.
class Decoration : public QAccessibleWidget {
public:
    explicit Decoration(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QAccessible::Role role() const override
    {
        return named() ? QAccessible::StaticText : QAccessible::Graphic;
    }
    QString text(QAccessible::Text t) const override
    {
        return named() && t == QAccessible::Name ? widget()->accessibleName() : QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (!named()) {
            state.invisible = true;
        }
        state.readOnly = true; // as Qt's labels are
        state.focusable = false;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    bool named() const
    {
        return !widget()->property(decorativeKey).toBool() && !widget()->accessibleName().isEmpty();
    }
};

// A short text that appears on its own, a failure beside the control that caused it: a notification,
// which a screen reader reads out when it shows wherever the focus is, named by the label's text.
class Notice : public QAccessibleWidget {
public:
    explicit Notice(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const auto* label = qobject_cast<const QLabel*>(widget());
            return label ? label->text() : widget()->accessibleName();
        }
        // Its tool tip holds the same words.
        return t == QAccessible::Description ? QString() : QAccessibleWidget::text(t);
    }
};

// Qt's interface for a plain widget or frame, with the role its place gives it when asked: a part
// is often made without a parent, and so as a window, and only then put into one (and with a screen
// reader running, Qt makes the interface as soon as the part changes, a name set in its
// constructor).
class PlainWidget : public QAccessibleWidget {
public:
    PlainWidget(QWidget* widget, QAccessible::Role asWindow, QAccessible::Role inside)
        : QAccessibleWidget(widget, inside), m_asWindow(asWindow), m_inside(inside)
    {
    }

    QAccessible::Role role() const override { return widget()->isWindow() ? m_asWindow : m_inside; }

private:
    QAccessible::Role m_asWindow;
    QAccessible::Role m_inside;
};

// The label's whole text is one or more private-use code points: the symbol font's glyphs, which
// mean nothing to a screen reader.
bool showsOnlyGlyphs(const QLabel& label)
{
    const QString text = label.text();
    if (text.isEmpty()) {
        return false;
    }
    for (const char32_t point : text.toUcs4()) {
        if (QChar::category(point) != QChar::Other_PrivateUse) {
            return false;
        }
    }
    return true;
}

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // Asked with the most-derived class name first: a decoration is one whatever its class.
    if (widget->property(decorativeKey).toBool()) {
        return new Decoration(widget);
    }
    if (widget->property(noticeKey).toBool()) {
        return new Notice(widget);
    }
    if (className == QLatin1String("QLabel")) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        return label && showsOnlyGlyphs(*label) ? new Decoration(widget) : nullptr;
    }
    if (className == QLatin1String("QFrame")) {
        // A frame that is a window (a combo box's pop-up) keeps Qt's role.
        return new PlainWidget(widget, QAccessible::Border, QAccessible::Grouping);
    }
    if (className == QLatin1String("QWidget")) {
        // A window is named by its title (QAccessibleWidget's name for a window) and active while it
        // is the active window: what Orca needs to speak the focus inside it. Inside a window, a
        // plain widget keeps Qt's role.
        return new PlainWidget(widget, QAccessible::Window, QAccessible::Client);
    }
    return nullptr;
}

} // namespace

namespace AccessibleWidgets {

void install()
{
    AccessibleFactory::installOnce<&interfaceFor>();
}

void setDecorative(QWidget& widget)
{
    widget.setProperty(decorativeKey, true);
}

void setNotice(QWidget& widget)
{
    widget.setProperty(noticeKey, true);
}

void tellChange(QWidget& widget, QAccessible::Event change, QString& told, const QString& now)
{
    if (now == told) {
        return;
    }
    told = now;
    QAccessibleEvent event(&widget, change);
    QAccessible::updateAccessibility(&event);
}

} // namespace AccessibleWidgets
