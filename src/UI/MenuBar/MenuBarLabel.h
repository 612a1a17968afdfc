#pragma once

#include <QObject>
#include <QString>

#include <optional>

class AppModel;

// What the tray icon shows: the mark, a lock corner while the codes are locked and an unexpired item
// waits, a warning corner while a source needs attention, and a tool tip of "Varnolet" followed by a
// line for the newest code (for 180 s after it arrived, unused, unlocked, neither concealed nor
// switched off), "Locked" and "A source needs attention". The code never goes into the icon.
//
// labelChanged() is emitted only when what the tray shows differs, so the one-second tick does not
// set the tray's icon again. Main thread.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    struct Label {
        std::optional<QString> code; // grouped with a thin space
        bool lock = false;
        bool warning = false;
        // "Varnolet", then one line each for the code, "Locked", "A source needs attention".
        QString toolTip() const;
        bool operator==(const Label&) const = default;
    };

    static constexpr qint64 codeSecs = 180;

    explicit MenuBarLabel(AppModel& model, QObject* parent = nullptr);

    // What the model says now.
    static Label label(const AppModel& model);
    const Label& current() const { return m_current; }

signals:
    // The lock or warning corner changed.
    void iconChanged(bool lock, bool warning);
    void toolTipChanged(const QString& toolTip);

private:
    void update();

    AppModel& m_model;
    Label m_current;
};
