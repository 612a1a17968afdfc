#pragma once

#include <QIcon>
#include <QMessageBox>

// The application's About dialog: the icon, the name and the version. One at a time: opening it
// again raises the one that is open. The tray menu and the settings window's footer both open it
// through the scene "about".
class AboutDialog : public QMessageBox {
    Q_OBJECT
public:
    explicit AboutDialog(const QIcon& icon, QWidget* parent = nullptr);

    // Adds the scene "about": shows the dialog (made when none is open), raised and activated.
    static void addScene(QIcon icon);

    static QString title(); // "About Varnolet"
    static QString text();  // "Varnolet", then "Version 1.4 (27)"
};
