#pragma once

#include "UI/Components/GlassBackgroundWidget.h"
#include "UI/MenuBar/PopoverPlacement.h"
#include "UI/MenuBar/TopAnchor.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class MenuContent;
class MenuContentWidget;
class IconStore;
class OriginBadge;

// The tray popover: a frameless Qt::Tool window, 380 wide, the floating surface (a rounded opaque
// panel in the window colour with its hairline all round, the window's shape cut to it) holding the
// MenuContentWidget, out of the desktop's task list and pager. It opens at the tray icon
// (PopoverPlacement) and keeps the edge nearest the panel where it opened while its height follows
// the content (TopAnchor). It closes when it loses the activation, but not while an unlock waits for
// the user (the prompt takes the focus) nor while one of its own menus is open; once the unlock ends
// it asks for the activation again, so a click elsewhere still closes it. Main thread.
class PopoverWindow : public GlassBackgroundWidget {
    Q_OBJECT
public:
    // Where the tray is: its icon's geometry (empty when the tray gives none) and whether there is a
    // tray at all. Empty: no tray.
    using TrayGeometry = std::function<std::optional<QRect>()>;

    static constexpr qreal cornerRadius = 12;

    PopoverWindow(MenuContent& content, AppModel& model, TrayGeometry tray, QWidget* parent = nullptr,
                  IconStore* icons = nullptr, OriginBadge* badges = nullptr);

    MenuContentWidget* content() const { return m_content; }

    // Shows it at the tray, raised and activated; true when shown or already visible, false while
    // there is no screen to show it on.
    bool open();
    // A click on the tray icon: opens it, or closes it when it is open.
    void toggle();
    // Where it opened last.
    const std::optional<PopoverPlacement::Placement>& placement() const { return m_placement; }

    // The time the guard against a reopening click reads (by default the system's).
    std::function<QDateTime()> clock;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fit();
    void closeIfInactive();
    void focusNothing();

    AppModel& m_model;
    TrayGeometry m_tray;
    MenuContentWidget* m_content;
    std::optional<PopoverPlacement::Placement> m_placement;
    std::optional<TopAnchor> m_anchor;
    QDateTime m_closedAt; // a tray click right after a close (the click that took the activation
                          // away) must not open it again
};
