#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

// A window's accessibility tree as a screen reader gets it over AT-SPI: Qt's interfaces with the
// application's own factory installed, read in the test program. Reusable by any view's test: a
// test program that lists this file among its sources (and links VarnoletUI) has the factory
// installed before its first test, as the application installs it before its first window.
namespace AccessibleTree {

struct Node {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QAccessible::State state;
    QObject* object = nullptr;
    // Where it is, from the window down ("frame 'Varnolet Settings' / panel 'History' / combo box
    // '7 Days'"), for failure messages.
    QString path;
};

// The application's factory (installed already before the first test; again is nothing).
void install();

// The interface of `object`, the factory installed.
QAccessibleInterface* of(QObject& object);

// Every object under `window`, itself first, depth first in the order Qt lists children; hidden
// ones too.
std::vector<Node> nodes(QWidget& window);

// The objects a screen reader could be told about: not hidden (Qt's "invisible" state).
std::vector<Node> shown(QWidget& window);

// What `Tab` reaches, as the keyboard goes: from the window's focus (the first Tab stop when it has
// none), one Tab at a time until the focus comes back where it started, at most `limit` stops.
// Each stop as the focused object's node.
std::vector<Node> tabStops(QWidget& window, int limit = 60);

// Every name or description under `window` (hidden objects too) that is not plain text: markup (a
// tag, an entity), a private-use code point (a symbol font's glyph), or an invisible formatting
// character (a word joiner). One line per fault, empty when there is none.
QStringList textFaults(QWidget& window);

// What AT-SPI calls the role ("push button", "check box", "frame" for a window).
QString roleName(QAccessible::Role role);
// "check box 'Apple Mail' checked", "push button 'Save' disabled": role, name and the states a
// screen reader speaks for it (checked, pressed, disabled, read-only, expanded).
QString spoken(const Node& node);
// Each node as `spoken` says it.
QStringList spoken(const std::vector<Node>& nodes);
// A round of Tab stops told from `first` on, as a test lists it whichever control had the focus at
// the start; the round as it is when `first` is not in it.
QStringList from(QStringList round, const QString& first);

} // namespace AccessibleTree
