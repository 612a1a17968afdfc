#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application's event loop, as the tray menu's Quit does, when the session or a terminal
// ends it with SIGTERM, SIGHUP or SIGINT: what waits for the end (settings a full disk held back,
// the clipboard's own copy) is then done, instead of being lost with a process killed by the
// signal. It ends the loop whatever window is open: a window's refusal to close (a busy sheet) is
// for the user's close, not for the end of the session. A second signal while the loop ends takes
// the default action. One per process, on the main thread, installed once the application object
// exists.
class QuitOnSignal : public QObject {
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};
