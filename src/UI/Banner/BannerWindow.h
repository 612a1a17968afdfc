#pragma once

#include "UI/Components/GlassBackgroundWidget.h"

#include <QPoint>

#include <functional>

class CodeCard;
class CodeCardWidget;
class IconStore;
class OriginBadge;
class QVariantAnimation;

// The banner's window: a frameless tool window above the others that never takes the focus, 380 px
// wide, the code card on its glass panel 12 px inside the edges. It moves between two places (and,
// where a compositor runs, fades) over a duration; without motion it is put there at once.
class BannerWindow : public GlassBackgroundWidget {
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
    // Puts the window on every workspace (EWMH _NET_WM_DESKTOP 0xFFFFFFFF); a window manager
    // without workspaces ignores it.
    void stickToAllWorkspaces();
    // Tells assistive technology that the banner shows anew: a new arrival in a banner that was
    // still up is read out like the first.
    void announce();

signals:
    // The window was hidden (by the banner or by anyone else), not by the window system.
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    CodeCard& m_card;
    CodeCardWidget* m_cardWidget;
    QVariantAnimation* m_animation;
    std::function<void()> m_done;
    QMetaObject::Connection m_step;
    QString m_spokenName;
};
