#include "VarnoletApp.h"

#include "UI/AboutDialog.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/Scenes.h"

#include "Model/AppModel.h"
#include "Model/Values/Prefs.h"
#include "System/Updater.h"

#include <QAction>
#include <QApplication>

namespace {

// Every word the tray shows.
namespace Text {
const QString name = QStringLiteral("Varnolet");
const QString showTestCode = QStringLiteral("Show Test Code");
const QString clearHistory = QStringLiteral("Clear History");
const QString settings = QStringLiteral("Settings…");
const QString welcomeGuide = QStringLiteral("Welcome Guide");
const QString checkForUpdates = QStringLiteral("Check for Updates…");
const QString quit = QStringLiteral("Quit Varnolet");
} // namespace Text

} // namespace

VarnoletApp::VarnoletApp(AppModel& model, MenuBarPopover& popover, QObject* parent)
    : QObject(parent), m_model(model), m_popover(popover)
{
    AboutDialog::addScene(icon());
    // Built afresh each time it opens, so its items follow the settings and the windows there are.
    connect(&m_menu, &QMenu::aboutToShow, this, &VarnoletApp::rebuildMenu);
    rebuildMenu();

    m_tray.setIcon(icon());
    m_tray.setToolTip(Text::name);
    m_tray.setContextMenu(&m_menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            m_popover.show(MenuBarPopover::retries);
        }
    });
    m_tray.show();
}

VarnoletApp::~VarnoletApp() = default;

QIcon VarnoletApp::icon()
{
    return QIcon::fromTheme(QStringLiteral("varnolet"), QIcon(QStringLiteral(":/icons/varnolet.svg")));
}

void VarnoletApp::rebuildMenu()
{
    m_menu.clear();
    QAction* testCode = m_menu.addAction(Text::showTestCode, this, [this] { m_model.showTestCode(); });
    testCode->setEnabled(m_model.defaults().boolValue(Prefs::Key::receivedCodes));
    m_menu.addAction(Text::clearHistory, this, [this] { m_model.clearHistory(); });
    m_menu.addSeparator();
    if (Scenes::has(Scenes::settings)) {
        m_menu.addAction(Text::settings, this, [] { Scenes::open(Scenes::settings); });
    }
    if (Scenes::has(Scenes::welcome)) {
        m_menu.addAction(Text::welcomeGuide, this, [] { Scenes::open(Scenes::welcome); });
    }
    m_menu.addAction(AboutDialog::title(), this, [] { Scenes::open(Scenes::about); });
    QAction* updates = m_menu.addAction(Text::checkForUpdates);
    updates->setEnabled(Updater::controller() != nullptr);
    m_menu.addAction(Text::quit, qApp, &QCoreApplication::quit);
}
