#pragma once

#include "HotkeyService.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class Defaults;

// The two system-wide shortcuts, Ctrl+Alt+Super+C ("Copy Latest Code") and Ctrl+Alt+Super+F ("Search
// Codes"), grabbed on the X11 root window while "hotkeys" is on. Each is grabbed with the Lock and
// Num Lock variants too, so it works whatever those are; a shortcut that another client already
// holds is skipped. Presses run the row's action on the main thread, once per press (the keyboard's
// auto-repeat does not run it again). The keys are looked up in the keyboard map at each grab, and
// grabbed again when the map changes (a layout switch announced by MappingNotify or XKB's new-keyboard
// and map notices), so the shortcuts stay on the keys that carry C and F. Without X11 the service
// does nothing.
//
// What a shortcut does is the caller's business: the actions are given to the constructor.
class Hotkeys : public QObject, public HotkeyService, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    struct Row {
        quint32 key; // X keysym of the key pressed with Ctrl+Alt+Super
        QString label;
        QString title;
    };
    using Action = std::function<void()>;

    // The shortcuts, in order; a row's index is its identifier (0: copy latest, 1: search).
    static const std::array<Row, 2>& all();

    // `defaults` is read afresh at each sync. Main thread; needs a QGuiApplication.
    Hotkeys(Defaults& defaults, Action copyLatest, Action searchCodes, QObject* parent = nullptr);
    // Releases the grabs and removes the event filter.
    ~Hotkeys() override;

    void sync() override;

    // The rows grabbed now, in table order.
    QList<int> registered() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        int row = 0;
        quint8 keycode = 0;
        bool down = false;
        quint32 releasedAt = 0;
    };

    void releaseAll();
    void keyboardMapChanged();
    bool grab(quint8 keycode);
    void ungrab(quint8 keycode);

    Defaults& m_defaults;
    std::array<Action, 2> m_actions;
    QList<Grab> m_grabs;
    bool m_filterInstalled = false;
    quint16 m_numLock = 0;
    quint32 m_root = 0;
    quint8 m_xkbEvent = 0;       // the XKB extension's first event code; 0 without it
    bool m_remapPending = false; // a grab after a map change is on its way
};
