#include "SceneModel.h"
#include "SceneRegistry.h"
#include "NonRegularFiles.h"
#include "SettledModel.h"

#include "UI/Settings/MonitoringTab.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SettingSectionsBinding.h"
#include "UI/Settings/SettingsView.h"

#include <QFrame>
#include <QLayout>

namespace {

// The settings window on the tab stored in "settingsTab", with a caught code so "Clear Now" is live.
// `unsaved`: a FIFO at the settings' lock path, and a change made in the window, which waits.
std::unique_ptr<QWidget> window(const SceneContext& context, const char* tab, bool autoType, bool typing,
                                bool unsaved = false)
{
    auto model = std::make_unique<SceneModel>(context.now);
    model->defaults.set(Prefs::Key::settingsTab, QString::fromLatin1(tab));
    model->defaults.set(Prefs::Key::autoType, autoType);
    IncomingMessage message;
    message.text = QStringLiteral("Your verification code is 482913.");
    message.senderID = QStringLiteral("+15550100");
    message.sourceKey = QStringLiteral("messages");
    message.sourceLabel = QStringLiteral("Messages");
    message.date = context.now.addSecs(-30);
    message.messageID = QStringLiteral("scene");
    model->m().ingest(message);
    TestSupport::settle(model->m());
    auto view = std::make_unique<SettingsView>(model->m(), GeneralTabPresenter::Services{typing, {}});
    if (unsaved && TestSupport::makeFifo(model->dir.filePath(QStringLiteral("prefs.json.lock")))) {
        model->defaults.set(Prefs::Key::blurCodes, true);
    }
    return model.release()->own(std::move(view));
}

// The Monitoring tab with the information popup of "Verification Codes" open, drawn in place under
// its button (the popup is a window of its own).
std::unique_ptr<QWidget> infoPopup(const SceneContext& context)
{
    std::unique_ptr<QWidget> view = window(context, "monitoring", false, true);
    auto* settings = static_cast<SettingsView*>(view.get());
    auto* tab = static_cast<MonitoringTab*>(settings->page(SettingsTab::monitoring));
    view->resize(SettingsViewPresenter::width, SettingsViewPresenter::height);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    SettingInfoWidget* button = tab->binding()->row(QStringLiteral("receivedCodes"))->infoButton();
    QWidget* popup = button->popup();
    popup->setParent(view.get(), Qt::Widget);
    // As a child it does not get the height its wrapped text needs by itself, as a window does.
    popup->layout()->activate();
    popup->resize(popup->width(), popup->heightForWidth(popup->width()));
    const QPoint under =
        button->mapTo(view.get(), QPoint(button->width() - popup->width(), button->height()));
    popup->move(under);
    popup->setAutoFillBackground(true);
    popup->show();
    popup->raise();
    view->hide();
    return view;
}

const QSize windowSize(SettingsViewPresenter::width, SettingsViewPresenter::height);

const SceneRegistry::Registrar scenes{
    {QStringLiteral("settings-monitoring"), windowSize,
     [](const SceneContext& context) {
         return window(context, "monitoring", false, true);
     }},
    {QStringLiteral("settings-privacy"), windowSize,
     [](const SceneContext& context) {
         return window(context, "privacy", false, true);
     }},
    {QStringLiteral("settings-general"), windowSize,
     [](const SceneContext& context) {
         return window(context, "general", true, true);
     }},
    {QStringLiteral("settings-general-typing-unavailable"), windowSize,
     [](const SceneContext& context) {
         return window(context, "general", true, false);
     }},
    {QStringLiteral("settings-info-popup"), windowSize, infoPopup},
    {QStringLiteral("settings-unsaved"), windowSize,
     [](const SceneContext& context) {
         return window(context, "privacy", false, true, true);
     }},
};

} // namespace
