#pragma once

#include "System/Beep.h"
#include "System/Desktop.h"
#include "UI/MenuBar/MenuBarLabel.h"
#include "UI/MenuBar/MenuContent.h"
#include "UI/MenuBar/RecoveryView.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <utility>
#include <vector>

class AppModel;
class MenuBarPopover;
class PopoverWindow;
class RecoveryViewWidget;
class TrayHost;

// The application's surface in the desktop's system tray: the icon and the plain-text tool tip that
// MenuBarLabel says (the mark with its lock and warning corners; the newest code only in the tool
// tip), a left click that opens or closes the popover, and a right-click menu of MenuContent's tray
// entries: "Show Codes", a divider, then the popover's overflow entries (so there is one list of
// them): "Show Test Code", "Clear Code", "Clear History", a divider, "Settings…", "Welcome Guide",
// "About Varnolet", "Check for Updates…", "Quit Varnolet"; entries of windows not added to Scenes are
// disabled. The menu is built once and its entries change in place, so a tray that shows it over
// D-Bus sees no new layout as it opens it. It adds the window "Find a Code" to Scenes as "recovery".
//
// The icon is made once a tray host is on the desktop (TrayHost), so that Qt picks the protocol of
// the tray that is there, also when the panel starts after the application.
//
// Main thread; built once the QApplication exists.
class VarnoletApp : public QObject {
    Q_OBJECT
public:
    VarnoletApp(AppModel& model, MenuBarPopover& popover, QObject* parent = nullptr);
    ~VarnoletApp() override;

    // The application's icon: the theme's "varnolet", else the one built into the program.
    static QIcon icon();

    // None until a tray host is there.
    QSystemTrayIcon* trayIcon() { return m_tray.get(); }
    PopoverWindow& popoverWindow() { return *m_window; }
    MenuContent& content() { return m_content; }

private:
    void buildMenu();
    // Brings the menu's entries up to what MenuContent says, touching only those that differ.
    void updateMenu();
    // An entry's words: on a menu the application draws itself (an XEmbed tray's), the shortcut
    // follows a tab in its own words; a StatusNotifierItem host is given the keys and writes them.
    QString menuText(const MenuContent::MenuEntry& entry) const;
    void showTray();
    void openRecovery();

    AppModel& m_model;
    MenuBarPopover& m_popover;
    Beep m_beep;
    Desktop m_desktop;
    MenuContent m_content;
    MenuBarLabel m_label;
    QMenu m_menu;
    std::vector<std::pair<MenuContent::MenuEntry, QAction*>> m_entries;
    bool m_ownMenu = false;     // the tray shows m_menu itself, not through a host
    TrayHost* m_host = nullptr; // until the icon is made
    std::unique_ptr<QSystemTrayIcon> m_tray;
    PopoverWindow* m_window;
    RecoveryView m_recovery;
    QPointer<RecoveryViewWidget> m_recoveryWindow;
};
