/*
 * Runs the application's launch steps. willFinishLaunching points the single-instance handlers at
 * this delegate's model and popover, claims the instance, and keeps the launch URLs only when this
 * process goes on as the application. didFinishLaunching then gives the popover to the model, adds
 * the settings and welcome scenes, starts the model and opens the kept URLs. model() and popover()
 * use the injected objects when there are any, else the shared ones, fetched on each call.
 */
#include "AppDelegate.h"

#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/Scenes.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Welcome/WelcomeView.h"

#include "Model/AppModel.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include <VarnoletCore/URL.h>

#include <QCoreApplication>

#include <utility>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::AppDelegate(AppModel& model, MenuBarPopover& popover, QObject* parent)
    : QObject(parent), m_model(&model), m_popover(&popover)
{
}

AppDelegate::~AppDelegate() = default;

AppModel& AppDelegate::model() const
{
    return m_model ? *m_model : AppModel::shared();
}

MenuBarPopover& AppDelegate::popover() const
{
    return m_popover ? *m_popover : MenuBarPopover::shared();
}

QStringList AppDelegate::urlArguments(const QStringList& arguments)
{
    QStringList urls;
    // Starts at 1 to skip the program path; empty arguments and options are dropped, so
    // {"varnolet", "--x", "", "varnolet:?q=a"} gives {"varnolet:?q=a"}.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].isEmpty() && !arguments[i].startsWith(u'-')) {
            urls << arguments[i];
        }
    }
    return urls;
}

std::optional<int> AppDelegate::willFinishLaunching(const QStringList& launchURLs, const QString& build)
{
    SingleInstance::Handlers handlers;
    handlers.open = [this](const QString& url) {
        openURL(url);
    };
    handlers.activate = [this] {
        popover().show(MenuBarPopover::retries);
    };
    handlers.searchRequest = [this] {
        // Waiting in the model, else already taken into the popover's field.
        return model().searchRequest().value_or(popover().shownQuery());
    };
    // As the tray menu's Quit.
    handlers.quit = [] {
        QCoreApplication::quit();
    };
    m_instance = std::make_unique<SingleInstance>(std::move(handlers), build);
    // handedOver and failed drop the instance and end the process with 0 or 1; first and noBus
    // both go on as the application.
    switch (m_instance->claim(launchURLs)) {
    case SingleInstance::Claim::handedOver:
        m_instance.reset();
        return 0;
    case SingleInstance::Claim::failed:
        m_instance.reset();
        return 1;
    case SingleInstance::Claim::first:
    case SingleInstance::Claim::noBus:
        break;
    }
    // Kept only by a process that goes on, and opened once the model has started.
    m_launchURLs = launchURLs;
    return std::nullopt;
}

void AppDelegate::didFinishLaunching()
{
    AppModel& model = this->model();
    model.setPopover(&popover());
    SettingsView::addScene(model);
    WelcomeView::addScene(model);
    model.start();
    // std::exchange leaves the list empty, so a second call opens none of them again.
    for (const QString& url : std::exchange(m_launchURLs, {})) {
        openURL(url);
    }
    if (!model.defaults().boolValue(Prefs::Key::welcomed)) {
        Scenes::open(Scenes::welcome);
    }
}

void AppDelegate::openURL(const QString& text)
{
    // Text that does not parse as a URL yields nothing and is dropped without a report.
    if (const std::optional<VarnoletCore::URL> url = VarnoletCore::URL::parse(text.toStdString())) {
        popover().handle(*url);
    }
}
