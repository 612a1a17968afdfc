#include "VarnoletApp.h"

#include "UI/AboutDialog.h"
#include "UI/Components/AppBrand.h"
#include "UI/Components/Plain.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"
#include "UI/MenuBar/RecoveryViewWidget.h"
#include "UI/Scenes.h"

#include "Model/AppModel.h"

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QPixmap>

VarnoletApp::VarnoletApp(AppModel& model, MenuBarPopover& popover, QObject* parent)
    : QObject(parent), m_model(model), m_popover(popover), m_content(model, m_beep, m_desktop),
      m_label(model), m_recovery(model, m_beep)
{
    AboutDialog::addScene();
    Scenes::add(Scenes::recovery, [this] { openRecovery(); });
    m_content.onAbout = [] { Scenes::open(Scenes::about); };
    m_window = new PopoverWindow(m_content, model, [this]() -> std::optional<QRect> {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            return std::nullopt;
        }
        return m_tray.geometry();
    });

    // Built afresh each time it opens, so its entries follow the settings and the selection.
    connect(&m_menu, &QMenu::aboutToShow, this, &VarnoletApp::rebuildMenu);
    rebuildMenu();

    const MenuBarLabel::Label& label = m_label.current();
    m_tray.setIcon(AppBrand::trayIcon(label.lock, label.warning));
    m_tray.setToolTip(Plain::toolTip(label.toolTip()));
    connect(&m_label, &MenuBarLabel::iconChanged, this,
            [this](bool lock, bool warning) { m_tray.setIcon(AppBrand::trayIcon(lock, warning)); });
    connect(&m_label, &MenuBarLabel::toolTipChanged, this,
            [this](const QString& tip) { m_tray.setToolTip(Plain::toolTip(tip)); });
    m_tray.setContextMenu(&m_menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            m_window->toggle();
        }
    });
    m_popover.setWindow([this] { return m_window->open(); });
    m_popover.setShownQuery([this] { return m_content.query(); });
    m_tray.show();
}

VarnoletApp::~VarnoletApp()
{
    m_popover.setWindow({});
    m_popover.setShownQuery({});
    Scenes::add(Scenes::recovery, {});
    delete m_recoveryWindow;
    delete m_window;
}

QIcon VarnoletApp::icon()
{
    // The PNG sizes the build painted, not the theme's icon: a theme lookup may pick the SVG, and
    // rendering it loads Qt Svg for the whole run. Read as PNG by name, so that no image plugin is
    // loaded to guess the format; up to 128 pixels, as the window manager gets every size of a
    // window's icon (the larger ones are for the icon theme).
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/icons/%1x%1/apps/varnolet.png").arg(side), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

void VarnoletApp::rebuildMenu()
{
    m_menu.clear();
    for (const MenuContent::MenuEntry& entry : m_content.menu()) {
        QAction* action = m_menu.addAction(entry.title);
        action->setEnabled(entry.enabled);
        action->setShortcut(entry.shortcut);
        const MenuContent::Action which = entry.action;
        connect(action, &QAction::triggered, this, [this, which] { m_content.trigger(which); });
        if (entry.dividerAfter) {
            m_menu.addSeparator();
        }
    }
}

void VarnoletApp::openRecovery()
{
    if (!m_recoveryWindow) {
        m_recoveryWindow = new RecoveryViewWidget(m_recovery);
        m_recoveryWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (m_recoveryWindow->isVisible()) {
        m_recovery.shown(); // what a new show does
    } else {
        m_recoveryWindow->show();
    }
    m_recoveryWindow->raise();
    m_recoveryWindow->activateWindow();
}
