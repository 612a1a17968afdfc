#include "AccessibleHidden.h"

#include "UI/Components/AccessibleFactory.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

constexpr const char* hiddenProperty = "varnoletAccessibleHidden";
constexpr const char* hidesProperty = "varnoletAccessibleHidesChildren";

// A plain container whose hidden children are left out.
class Container : public QAccessibleWidget {
public:
    explicit Container(QWidget* widget) : QAccessibleWidget(widget) {}

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = shown();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(shown().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* found = QAccessibleWidget::childAt(x, y);
        return found && found->object() && AccessibleHidden::isHidden(*found->object()) ? nullptr : found;
    }

private:
    // What Qt would list: the child widgets that are not windows or menus.
    QList<QWidget*> shown() const
    {
        QList<QWidget*> children;
        for (QObject* child : widget()->children()) {
            auto* each = qobject_cast<QWidget*>(child);
            if (each && !each->isWindow() && !each->inherits("QMenu") && !AccessibleHidden::isHidden(*each)) {
                children << each;
            }
        }
        return children;
    }
};

// Only containers that Qt gives no interface of their own: asked with the class name "QWidget".
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QWidget") && object && object->isWidgetType() &&
        object->property(hidesProperty).toBool()) {
        return new Container(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

namespace AccessibleHidden {

void hide(QWidget& widget)
{
    AccessibleFactory::installOnce<&factory>();
    widget.setProperty(hiddenProperty, true);
    QWidget* parent = widget.parentWidget();
    if (!parent || parent->property(hidesProperty).toBool()) {
        return;
    }
    parent->setProperty(hidesProperty, true);
    // An interface Qt made for the parent already (an event about it while it was being built) knows
    // nothing of this: it goes, and the next question makes the container.
    if (QAccessible::isActive()) {
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(parent);
        if (made && !dynamic_cast<Container*>(made)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
    }
}

bool isHidden(const QObject& object)
{
    return object.property(hiddenProperty).toBool();
}

} // namespace AccessibleHidden
