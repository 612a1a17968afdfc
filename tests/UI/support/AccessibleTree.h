#pragma once

#include "Async.h"

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// A window's accessibility tree as a screen reader gets it over AT-SPI: Qt's interfaces with the
// application's own factory installed, read in the test program, and the events Qt sends about them.
// Reusable by any view's test: a test program that lists this file among its sources (and links
// VarnoletUI) has the factory installed before its first test, as the application installs it
// before its first window. Qt sends events only while its AT-SPI bridge is connected: a program that
// records them runs under support/accessibility-bus.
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
inline QAccessibleInterface* of(QObject* object)
{
    return object ? of(*object) : nullptr;
}

inline QString name(QObject* object)
{
    QAccessibleInterface* made = of(object);
    return made ? made->text(QAccessible::Name) : QString();
}

// Every object under `window`, itself first, depth first in the order Qt lists children; hidden
// ones too.
std::vector<Node> nodes(QWidget& window);

// The objects a screen reader could be told about: not hidden (Qt's "invisible" state).
std::vector<Node> shown(QWidget& window);

// What `Tab` reaches, as the keyboard goes: from the window's focus (the first Tab stop when it has
// none), one Tab at a time until the focus comes back where it started, at most `limit` stops.
// Each stop as the focused object's node.
std::vector<Node> tabStops(QWidget& window, int limit = 60);

// What a text that should be plain holds that a screen reader would read out wrong: markup (a tag,
// an entity), a private-use code point (a symbol font's glyph), or an invisible formatting character
// (a word joiner); nothing for plain text.
std::optional<QString> unspeakable(const QString& text);

// Every name or description under `window` (hidden objects too) that is not plain text, one line
// per fault, empty when there is none.
QStringList textFaults(QWidget& window);

// Every interface below `root` that a screen reader can reach, depth first: the invisible ones are
// left out with what they hold, as AT-SPI clients skip them.
std::vector<QAccessibleInterface*> descendants(QAccessibleInterface* root);

// How an interface reads in a failure message: its class, role and name.
std::string describe(QAccessibleInterface* made);

// The bridge connects a moment after the application starts.
inline bool bridgeUp()
{
    return TestSupport::spinUntil([] { return QAccessible::isActive(); }, std::chrono::seconds(10));
}

struct Event {
    QAccessible::Event type;
    QPointer<QObject> object;
    QAccessible::State changed; // for StateChanged
};

// Records every event Qt sends while it lives, in place of the bridge (one at a time).
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void clear() { events.clear(); }
    int count(QAccessible::Event type, const QObject* object) const;
    // The objects of the events of `type`, in the order they came.
    std::vector<QObject*> objects(QAccessible::Event type) const;

    std::vector<Event> events;

private:
    static void record(QAccessibleEvent* event);
    static Recorder*& current();

    QAccessible::UpdateHandler m_previous;
};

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
