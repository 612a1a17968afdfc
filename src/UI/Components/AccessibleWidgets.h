#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

// What assistive technology is told about the application's windows, groupings and decorations,
// where Qt's stock interfaces tell Orca (over AT-SPI) something else:
// - a top-level plain widget (the settings, welcome and recovery windows, the popover) is a window
//   named by its title, active while it is the active window; Qt makes it an unnamed "filler";
// - a frame inside a window (a panel of setting rows, a list of providers) is a grouping named by
//   its accessible name; Qt makes it a "frame", which Orca takes for the window and, finding it
//   inactive, drops the focus events of everything inside it;
// - a notice (a failure shown beside the control that caused it) is a notification, read out when it
//   shows;
// - a decoration says nothing: a label that shows only a symbol's glyph (a private-use code point,
//   which a screen reader reads out as such; the words beside it say what it shows; one with an
//   accessible name of its own is spoken by that name), and a widget marked decorative (the brand
//   mark).
// Dialogs, menus and every stock control keep Qt's own interfaces.
//
// Qt asks the installed factories with an object's most-derived class name first and then with each
// base's name, the factory installed last first at each name. A class that needs an interface of its
// own installs a factory that answers to its own class name (its header declares Q_OBJECT): that one
// is asked before this one answers for the base "QWidget" or "QFrame". A class opts out of the
// window role the same way. The interface is made the first time anything asks for it and then kept,
// so a class keyed by its own name sends no accessibility event (setAccessibleName, setWindowTitle)
// from a base class's constructor.
namespace AccessibleWidgets {

// Once, after the QApplication is made: Qt installs its own factory with it, and the one installed
// last is asked first.
void install();

// The widget has nothing to say to assistive technology. Before anything asks for its interface
// (in its constructor).
void setDecorative(QWidget& widget);

// The widget (a label) is a notice: a screen reader reads its text out each time it shows. Before
// anything asks for its interface (right after it is made).
void setNotice(QWidget& widget);

// A screen reader keeps what it was told of a widget: when `now` (its name or description as its
// interface gives it) differs from `told`, the last one told, it hears `change` (NameChanged,
// DescriptionChanged), and `told` becomes `now`.
void tellChange(QWidget& widget, QAccessible::Event change, QString& told, const QString& now);

} // namespace AccessibleWidgets
