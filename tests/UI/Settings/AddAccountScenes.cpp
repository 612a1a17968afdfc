/*
 * Registers the add-account sheet scenes by name and fixed size. Each factory builds an
 * AddAccountSheetWidget on the shared sheet scene model. The widget starts from an optional email
 * and a flag for whether Google sign-in is configured. An optional callback then drives the
 * presenter into a state such as a sign-in under way or failed, and a single refresh draws that
 * state.
 */
#include "SheetSceneModel.h"
#include "SceneRegistry.h"

#include "UI/Settings/AddAccountSheetWidget.h"

namespace {

std::unique_ptr<QWidget> sheet(std::optional<QString> email, bool configured,
                               const std::function<void(AddAccountSheet&)>& setUp = {})
{
    auto widget = std::make_unique<AddAccountSheetWidget>(SheetSceneModel::shared().m(),
                                                          AddAccountSheet::Start{QUuid(), std::move(email)}, nullptr);
    // Sets the widget's window type to a plain Qt::Widget instead of its own dialog window type.
    widget->setWindowFlags(Qt::Widget);
    widget->setGoogleConfigured(configured);
    // The callback runs before the refresh, so the one refresh below draws whatever state it left.
    if (setUp)
        setUp(widget->presenter());
    widget->refresh();
    return widget;
}

const SceneRegistry::Registrar scenes{
    {QStringLiteral("add-account"), QSize(460, 400), [](const SceneContext&) { return sheet(std::nullopt, true); }},
    {QStringLiteral("add-account-google"), QSize(460, 460),
     [](const SceneContext&) { return sheet(QStringLiteral("ann.example@gmail.com"), true); }},
    {QStringLiteral("add-account-app-password"), QSize(460, 540),
     [](const SceneContext&) {
         // Google sign-in is unconfigured here, and toggleGoogle flips the presenter before the
         // first refresh.
         return sheet(std::nullopt, false, [](AddAccountSheet& s) { s.toggleGoogle(); });
     }},
    {QStringLiteral("add-account-sign-in-failed"), QSize(460, 480),
     [](const SceneContext&) {
         return sheet(QStringLiteral("ann.example@gmail.com"), true, [](AddAccountSheet& s) {
             (void)s.beginSignIn();
             s.signInFailed(QStringLiteral("Varnolet could not open a web browser."));
         });
     }},
    {QStringLiteral("add-account-signing-in"), QSize(460, 460),
     [](const SceneContext&) {
         return sheet(QStringLiteral("ann.example@gmail.com"), true, [](AddAccountSheet& s) { (void)s.beginSignIn(); });
     }},
};

} // namespace
