#pragma once

#include "UI/Components/GlassBackgroundWidget.h"

#include <QAbstractNativeEventFilter>
#include <QPoint>

#include <functional>

class CodeCard;
class CodeCardWidget;
class IconStore;
class OriginBadge;
class QVariantAnimation;

// The banner's window: a frameless tool window above the others that never takes the focus, 380 px
// wide, the code card on its glass panel 12 px inside the edges; out of the desktop's task list and
// pager. It moves between two places (and, where a compositor runs, fades) over a duration; without
// motion it is put there at once.
class BannerWindow : public GlassBackgroundWidget, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    BannerWindow(CodeCard& card, IconStore* icons = nullptr, OriginBadge* badges = nullptr);

    CodeCardWidget* cardWidget() const { return m_cardWidget; }
    CodeCard& card() const { return m_card; }

    enum class Fade { none, in, out };

    // Puts the window at `from` and moves it to `to` (ease-out coming in, ease-in going out),
    // fading in or out as asked; at once when the duration is zero. `done` runs at the end (not
    // when settle() stops the slide).
    void slide(const QPoint& from, const QPoint& to, int durationMs, Fade fade,
               std::function<void()> done = {});
    // Stops any slide and puts the window at `at`, fully opaque.
    void settle(const QPoint& at);
    bool sliding() const;
    // Puts the window on every workspace, the EWMH way every window manager reads alike: before each
    // mapping (a withdrawn window loses its state) the sticky state and a window group of its own,
    // and once the manager has taken the window in on one workspace alone, the request to the root
    // window for every workspace. A window manager without workspaces ignores them.
    void stickToAllWorkspaces();
    // Tells assistive technology that the banner shows anew: a new arrival in a banner that was
    // still up is read out like the first.
    void announce();

signals:
    // The window was hidden (by the banner or by anyone else), not by the window system.
    void hidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CodeCard& m_card;
    // Reads the workspace the window manager gives the window as it takes it in after a mapping, and
    // asks for every one when that is not what it gave.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void askForEveryWorkspace();

    CodeCardWidget* m_cardWidget;
    QVariantAnimation* m_animation;
    std::function<void()> m_done;
    QMetaObject::Connection m_step;
    QString m_spokenName;
    quint32 m_desktopAtom = 0;        // _NET_WM_DESKTOP, once looked up
    bool m_awaitingWorkspace = false; // mapped, the manager's workspace for it not read yet
};
