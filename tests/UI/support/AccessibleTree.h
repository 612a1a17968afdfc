#pragma once

// What assistive technology is told, read in the test program itself: the interfaces Qt gives the
// widgets, and the events it sends about them. Qt sends events only while its AT-SPI bridge is
// connected: the program runs under support/accessibility-bus.

#include "Async.h"

#include <QAccessible>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace AccessibleTree {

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
    Recorder() : m_previous(QAccessible::installUpdateHandler(&Recorder::record)) { current() = this; }
    ~Recorder()
    {
        QAccessible::installUpdateHandler(m_previous);
        current() = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void clear() { events.clear(); }
    int count(QAccessible::Event type, const QObject* object) const
    {
        int found = 0;
        for (const Event& event : events) {
            found += event.type == type && event.object == object;
        }
        return found;
    }
    // The objects of the events of `type`, in the order they came.
    std::vector<QObject*> objects(QAccessible::Event type) const
    {
        std::vector<QObject*> found;
        for (const Event& event : events) {
            if (event.type == type) {
                found.push_back(event.object);
            }
        }
        return found;
    }

    std::vector<Event> events;

private:
    static void record(QAccessibleEvent* event)
    {
        Event kept{event->type(), event->object(), {}};
        if (event->type() == QAccessible::StateChanged) {
            kept.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        }
        if (!kept.object) {
            if (QAccessibleInterface* about = event->accessibleInterface()) {
                kept.object = about->object();
            }
        }
        current()->events.push_back(kept);
    }
    static Recorder*& current()
    {
        static Recorder* recorder = nullptr;
        return recorder;
    }

    QAccessible::UpdateHandler m_previous;
};

inline QAccessibleInterface* of(QObject* object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

inline QString name(QObject* object)
{
    QAccessibleInterface* made = of(object);
    return made ? made->text(QAccessible::Name) : QString();
}

// Every interface below `root` that a screen reader can reach, depth first: the invisible ones are
// left out with what they hold, as AT-SPI clients skip them.
inline std::vector<QAccessibleInterface*> descendants(QAccessibleInterface* root)
{
    std::vector<QAccessibleInterface*> found;
    if (!root) {
        return found;
    }
    for (int index = 0; index < root->childCount(); ++index) {
        QAccessibleInterface* child = root->child(index);
        if (!child || child->state().invisible) {
            continue;
        }
        found.push_back(child);
        const std::vector<QAccessibleInterface*> below = descendants(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

// What a screen reader would read out wrong in a text: a private-use code point (an icon font's
// glyph) or markup.
inline std::optional<QString> unspeakable(const QString& text)
{
    for (const QChar character : text) {
        if (character.category() == QChar::Other_PrivateUse) {
            return QStringLiteral("private-use U+%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    static const QRegularExpression markup(QStringLiteral("<\\s*/?\\s*[A-Za-z][^>]*>|&[a-z]+;"));
    if (markup.match(text).hasMatch()) {
        return QStringLiteral("markup");
    }
    return std::nullopt;
}

// How an interface reads in a failure message.
inline std::string describe(QAccessibleInterface* made)
{
    if (!made) {
        return "(none)";
    }
    const QObject* object = made->object();
    return QStringLiteral("%1 role %2 \"%3\"")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"))
        .arg(int(made->role()))
        .arg(made->text(QAccessible::Name))
        .toStdString();
}

} // namespace AccessibleTree
