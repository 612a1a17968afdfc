#include "AppDelegate.h"

#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/Scenes.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Welcome/WelcomeView.h"

#include "Model/AppModel.h"
#include "Model/Values/Defaults.h"
#include "Model/Values/Prefs.h"

#include <VarnoletCore/URL.h>

#include <utility>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

QStringList AppDelegate::urlArguments(const QStringList& arguments)
{
    QStringList urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].isEmpty() && !arguments[i].startsWith(u'-')) {
            urls << arguments[i];
        }
    }
    return urls;
}

std::optional<int> AppDelegate::willFinishLaunching(const QStringList& launchURLs)
{
    SingleInstance::Handlers handlers;
    handlers.open = [this](const QString& url) {
        openURL(url);
    };
    handlers.activate = [] {
        MenuBarPopover::shared().show(MenuBarPopover::retries);
    };
    handlers.searchRequest = [] {
        return AppModel::shared().searchRequest().value_or(QString());
    };
    m_instance = std::make_unique<SingleInstance>(std::move(handlers));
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
    m_launchURLs = launchURLs;
    return std::nullopt;
}

void AppDelegate::didFinishLaunching()
{
    AppModel& model = AppModel::shared();
    model.setPopover(&MenuBarPopover::shared());
    SettingsView::addScene(model);
    WelcomeView::addScene(model);
    model.start();
    for (const QString& url : std::exchange(m_launchURLs, {})) {
        openURL(url);
    }
    if (!Defaults::standard().boolValue(Prefs::Key::welcomed)) {
        Scenes::open(Scenes::welcome);
    }
}

void AppDelegate::openURL(const QString& text)
{
    if (const std::optional<VarnoletCore::URL> url = VarnoletCore::URL::parse(text.toStdString())) {
        MenuBarPopover::shared().handle(*url);
    }
}
