#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class AppModel;
class MenuBarPopover;
class QAction;

// The application's surface in the desktop's system tray: the icon (the desktop's "varnolet" icon,
// else the bundled one), a click that opens the popover, and a context menu with the commands that
// need no window of their own plus those of the windows that were added to Scenes.
//
// Items of the menu, in order: "Show Test Code" (while "receivedCodes" is on), "Clear History",
// a divider, "Settings…" and "Welcome Guide" (when those windows exist), "About Varnolet",
// "Check for Updates…" (disabled: updates come through the package manager), "Quit Varnolet".
//
// Main thread; built once the QApplication exists.
class VarnoletApp : public QObject {
    Q_OBJECT
public:
    VarnoletApp(AppModel& model, MenuBarPopover& popover, QObject* parent = nullptr);
    ~VarnoletApp() override;

    // The application's icon: the theme's "varnolet", else the one built into the program.
    static QIcon icon();

    QSystemTrayIcon& trayIcon() { return m_tray; }

private:
    void rebuildMenu();

    AppModel& m_model;
    MenuBarPopover& m_popover;
    QMenu m_menu;
    QSystemTrayIcon m_tray;
};
