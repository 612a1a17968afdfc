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

class AppModel;
class MenuBarPopover;
class PopoverWindow;
class RecoveryViewWidget;

// The application's surface in the desktop's system tray: the icon and tool tip that MenuBarLabel
// says (the mark with its lock and warning corners; the newest code only in the tool tip), a left
// click that opens or closes the popover, and a right-click menu with the popover's overflow entries
// (MenuContent::menu(), so there is one list of them): "Show Test Code", "Clear Code",
// "Clear History", a divider, "Settings…", "Welcome Guide", "About Varnolet", "Check for Updates…",
// "Quit Varnolet"; entries of windows not added to Scenes are disabled. It adds the window
// "Find a Code" to Scenes as "recovery".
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
    PopoverWindow& popoverWindow() { return *m_window; }
    MenuContent& content() { return m_content; }

private:
    void rebuildMenu();
    void openRecovery();

    AppModel& m_model;
    MenuBarPopover& m_popover;
    Beep m_beep;
    Desktop m_desktop;
    MenuContent m_content;
    MenuBarLabel m_label;
    QMenu m_menu;
    QSystemTrayIcon m_tray;
    PopoverWindow* m_window;
    RecoveryView m_recovery;
    QPointer<RecoveryViewWidget> m_recoveryWindow;
};
