#pragma once

#include <QObject>

#include <functional>

class QWidget;

// A widget's refresh on its presenter's changes, for views that hide: a change while the widget is
// shown refreshes it at once; a change while it is hidden (the clock ticks every second) only marks
// it behind, and it catches up when it is shown again, or earlier when catchUp() is called (before
// its window takes its size from it). A hidden view then does no work on a tick. Main thread.
class RefreshWhenShown : public QObject {
public:
    RefreshWhenShown(QWidget& widget, std::function<void()> refresh);

    // A change of what the widget shows.
    void request();
    // Refreshes now when a change came while it was hidden.
    void catchUp();
    bool isBehind() const { return m_behind; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_widget;
    std::function<void()> m_refresh;
    bool m_behind = false;
};
