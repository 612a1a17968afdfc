#pragma once

#include "ClipboardService.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class Defaults;
class QClipboard;

// The system clipboard (CLIPBOARD, never PRIMARY) as the application uses it for codes and links.
//
// A copy carries the `x-kde-passwordManagerHint: secret` target, so clipboard managers that honour
// it neither show nor keep it. While "clearClipboard" is on, each copy is checked again 90 seconds
// later and cleared when nothing else was copied in between; our copy is also cleared when the
// application quits (otherwise Qt would hand it to a clipboard manager on the way out).
//
// One rule says what is still ours, for every clear and for `holds`: the clipboard is ours while we
// own it, or, once another owner holds it (a clipboard manager that ignored the hint and took the
// copy over), while that owner's text equals the text of our last copy and no copy of ours came
// since. A clipboard manager's take-over thus no longer keeps a code there for ever; a different
// text is never touched. The other owner's text is read once, when the owner changes, on a
// connection of our own with a short time-out (`ownerReadTimeout`): an owner that never answers
// cannot stall the main thread, and its contents count as someone else's.
//
// The change count is our own counter: it grows with our copies and clears, and with every change
// seen while the clipboard is not ours (a take-over of our own text excepted). Qt reports our own
// copy as a change too, sometimes late, so counting its signals would make our copy look foreign and
// the secret would never be cleared.
//
// Main thread only; needs a QGuiApplication.
class Clipboard : public QObject, public ClipboardService {
    Q_OBJECT
public:
    using Check = std::function<void()>;
    // Runs `check` on the main thread after `delay`. Tests pass their own to run checks at will.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, Check check)>;

    static constexpr std::chrono::seconds clearDelay{90};
    static constexpr const char* secretHintType = "x-kde-passwordManagerHint";
    // How long another owner may take to hand over its text when it took the clipboard over.
    static constexpr std::chrono::milliseconds ownerReadTimeout{250};

    // `defaults` is read afresh at each copy; an empty scheduler means a main-thread timer.
    explicit Clipboard(Defaults& defaults, Scheduler schedule = {}, QObject* parent = nullptr);
    // Clears our copy if it is still on the clipboard.
    ~Clipboard() override;

    void copy(const QString& text, std::optional<QUuid> id) override;
    void clearIfOurs(std::optional<QSet<QUuid>> ids = std::nullopt) override;
    bool holds(const QUuid& id, const QString& expected) const override;
    std::optional<Copied> copied() const override { return m_copied; }

    quint64 changeCount() const { return m_change; }

private:
    struct Selection; // our own X connection to the CLIPBOARD selection

    bool stillOurs() const;
    void clear();
    void changed(int mode);
    Selection* selection();

    Defaults& m_defaults;
    Scheduler m_schedule;
    QPointer<QClipboard> m_clipboard;
    quint64 m_change = 0;
    std::optional<Copied> m_copied;
    QString m_text; // of our last copy
    bool m_writing = false;
    std::unique_ptr<Selection> m_selection;
};
