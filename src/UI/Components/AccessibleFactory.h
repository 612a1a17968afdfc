#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>

// The interfaces this application gives its own widget classes. Qt asks the installed factories with
// an object's own class name before its bases' names, so an interface keyed by the class's name is
// the one the class gets, whatever a factory answers for QWidget.
namespace AccessibleFactory {

// Installs `factory` the first time it is asked for (Qt would ask a factory installed twice twice).
template <QAccessible::InterfaceFactory factory> void installOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

template <typename Widget, typename Interface>
QAccessibleInterface* make(const QString& className, QObject* object)
{
    if (object && object->isWidgetType() &&
        className == QLatin1String(Widget::staticMetaObject.className())) {
        return new Interface(static_cast<Widget*>(object));
    }
    return nullptr;
}

// Makes Qt give every `Widget` an `Interface` (constructed from the widget). `Widget` declares
// Q_OBJECT: without it its class name would be its base's.
template <typename Widget, typename Interface> void install()
{
    static_assert(QtPrivate::HasQ_OBJECT_Macro<Widget>::Value, "the widget class needs Q_OBJECT");
    installOnce<&make<Widget, Interface>>();
}

} // namespace AccessibleFactory
