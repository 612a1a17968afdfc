#include "VarnoletApp.h"

#include "UI/AboutDialog.h"
#include "UI/Components/AppBrand.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"
#include "UI/MenuBar/RecoveryViewWidget.h"
#include "UI/Scenes.h"

#include "Model/AppModel.h"
#include "System/TrayHost.h"
#include "Values/Defaults.h"
#include "Values/DisplayText.h"

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QPixmap>
#include <QWindow>

namespace {

// Trays show the tool tip as it stands, markup and all (a StatusNotifierItem's is not rich text).
QString trayToolTip(const QString& text)
{
    return DisplayText::cleaned(text);
}

} // namespace

VarnoletApp::VarnoletApp(AppModel& model, MenuBarPopover& popover, QObject* parent)
    : QObject(parent), m_model(model), m_popover(popover), m_content(model, m_beep, m_desktop),
      m_label(model), m_recovery(model, m_beep)
{
    // Trays list the icon under the application's name (a StatusNotifierItem's title and id):
    // "Varnolet". The windows' X11 class stays "varnolet", the name window rules and task bars know
    // them by: Qt takes the class from the application name once, as it makes its first window, so
    // one is made before the name changes.
    QWindow().create();
    QCoreApplication::setApplicationName(AppBrand::name());

    AboutDialog::addScene();
    Scenes::add(Scenes::recovery, [this] { openRecovery(); });
    m_content.onAbout = [] { Scenes::open(Scenes::about); };
    m_window = new PopoverWindow(m_content, model, [this]() -> std::optional<QRect> {
        if (!m_tray || !QSystemTrayIcon::isSystemTrayAvailable()) {
            return std::nullopt;
        }
        return m_tray->geometry();
    });

    buildMenu();
    // What the entries show follows the model, the popover's own state and the settings.
    connect(&m_content, &MenuContent::changed, this, &VarnoletApp::updateMenu);
    connect(&m_model.defaults(), &Defaults::changed, this, &VarnoletApp::updateMenu);
    connect(&m_model.defaults(), &Defaults::changedElsewhere, this, &VarnoletApp::updateMenu);

    connect(&m_label, &MenuBarLabel::iconChanged, this, [this](bool lock, bool warning) {
        if (m_tray) {
            m_tray->setIcon(AppBrand::trayIcon(lock, warning));
        }
    });
    connect(&m_label, &MenuBarLabel::toolTipChanged, this, [this](const QString& tip) {
        if (m_tray) {
            m_tray->setToolTip(trayToolTip(tip));
        }
    });
    m_popover.setWindow([this] { return m_window->open(); });
    m_popover.setShownQuery([this] { return m_content.query(); });

    m_host = new TrayHost(this);
    if (m_host->present()) {
        showTray();
    } else {
        connect(m_host, &TrayHost::arrived, this, &VarnoletApp::showTray);
    }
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

void VarnoletApp::showTray()
{
    if (m_tray) {
        return;
    }
    m_tray = std::make_unique<QSystemTrayIcon>();
    const MenuBarLabel::Label& label = m_label.current();
    m_tray->setIcon(AppBrand::trayIcon(label.lock, label.warning));
    m_tray->setToolTip(trayToolTip(label.toolTip()));
    m_tray->setContextMenu(&m_menu);
    // Through a StatusNotifierItem host Qt exports the menu as a platform menu; an XEmbed tray's
    // menu is the widget itself.
    m_ownMenu = m_menu.platformMenu() == nullptr;
    if (m_ownMenu) {
        for (const auto& [entry, action] : m_entries) {
            action->setText(menuText(entry));
        }
    }
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    m_window->toggle();
                }
            });
    m_tray->show();
    // Qt follows the tray from here on: a restarted watcher is told of the icon again, a new XEmbed
    // tray embeds it.
    m_host->deleteLater();
    m_host = nullptr;
}

void VarnoletApp::buildMenu()
{
    for (const MenuContent::MenuEntry& entry : m_content.trayMenu()) {
        QAction* action = m_menu.addAction(menuText(entry));
        action->setEnabled(entry.enabled);
        action->setShortcut(entry.shortcut);
        action->setShortcutVisibleInContextMenu(true);
        const MenuContent::Action which = entry.action;
        connect(action, &QAction::triggered, this, [this, which] { m_content.trigger(which); });
        if (entry.dividerAfter) {
            m_menu.addSeparator();
        }
        m_entries.emplace_back(entry, action);
    }
}

void VarnoletApp::updateMenu()
{
    // The entries are always the same, in the same order; only their words, state and shortcut change.
    const std::vector<MenuContent::MenuEntry> entries = m_content.trayMenu();
    for (std::size_t i = 0; i < entries.size() && i < m_entries.size(); ++i) {
        auto& [shown, action] = m_entries[i];
        const MenuContent::MenuEntry& entry = entries[i];
        if (entry == shown) {
            continue;
        }
        if (entry.title != shown.title || entry.shortcutText != shown.shortcutText) {
            action->setText(menuText(entry));
        }
        if (entry.enabled != shown.enabled) {
            action->setEnabled(entry.enabled);
        }
        if (entry.shortcut != shown.shortcut) {
            action->setShortcut(entry.shortcut);
        }
        shown = entry;
    }
}

QString VarnoletApp::menuText(const MenuContent::MenuEntry& entry) const
{
    if (m_ownMenu && !entry.shortcutText.isEmpty()) {
        return entry.title + u'\t' + entry.shortcutText;
    }
    return entry.title;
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
