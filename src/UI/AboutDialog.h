#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The application's About dialog: the brand tile, the name and the version, as the settings footer
// and the General tab show them, over one "OK". One at a time: opening it again raises the one that
// is open. The tray menu and the settings window's footer both open it through the scene "about".
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // Adds the scene "about": shows the dialog (made when none is open), raised and activated.
    static void addScene();

    static QString title();                             // "About Varnolet"
    static QString versionText(const QString& version); // "Version 1.4 (27)"; empty without a version

    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* okButton() const { return m_ok; }

    static constexpr int tileSide = 64;
    static constexpr int margin = 24;
    static constexpr int spacing = 8;
    static constexpr int minimumTextWidth = 220;

private:
    QLabel* m_name;
    QLabel* m_version;
    QPushButton* m_ok;
};
