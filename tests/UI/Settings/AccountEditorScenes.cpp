/*
 * Builds the account editor in fixed states and registers each as a named scene with its size.
 * Each scene makes an account with sceneAccount and hands it to editor, which resets the shared
 * model's account list, builds the widget, runs an optional setup callback and then refreshes it.
 * The callbacks drive the presenter into a state, such as a sign-in begun or finished, or a failed
 * save.
 */
#include "SceneRegistry.h"
#include "SheetSceneModel.h"

#include "UI/Settings/AccountEditorWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

MailAccount sceneAccount(const char* label, const char* user, const char* host)
{
    MailAccount account;
    // A name-based (version 5) id from the null namespace and the user, so the same user always
    // yields the same id; the empty user of the new-account scene gets a fixed id too.
    account.id = QUuid::createUuidV5(QUuid(), QString::fromLatin1(user));
    account.label = QString::fromLatin1(label);
    account.user = QString::fromLatin1(user);
    account.host = QString::fromLatin1(host);
    return account;
}

std::unique_ptr<QWidget> editor(MailAccount account, const std::function<void(AccountEditorWidget&)>& setUp = {},
                                bool stored = false)
{
    AppModel& model = SheetSceneModel::shared().m();
    // The model lists the account only when stored is true, otherwise it is emptied, so no scene
    // sees accounts left by another.
    model.setAccounts(stored ? std::vector<MailAccount>{account} : std::vector<MailAccount>{});
    auto widget = std::make_unique<AccountEditorWidget>(model, account);
    // Clears the window type so the editor renders as a plain widget rather than its own window.
    widget->setWindowFlags(Qt::Widget);
    if (setUp)
        setUp(*widget);
    // Runs after setUp so the form shows the state the callback left in the presenter.
    widget->refresh();
    return widget;
}

std::unique_ptr<QWidget> fresh(const SceneContext&)
{
    return editor(sceneAccount("", "", ""));
}

std::unique_ptr<QWidget> gmail(const SceneContext&)
{
    return editor(sceneAccount("Gmail", "ann.example@gmail.com", "imap.gmail.com"),
                  [](AccountEditorWidget& w) { w.setGoogleConfigured(true); }, true);
}

std::unique_ptr<QWidget> signedIn(const SceneContext&)
{
    MailAccount account = sceneAccount("Gmail", "ann.example@gmail.com", "imap.gmail.com");
    return editor(account,
                  [](AccountEditorWidget& w) {
                      w.setGoogleConfigured(true);
                      (void)w.presenter().beginSignIn();
                      w.presenter().signInSucceeded();
                  },
                  true);
}

std::unique_ptr<QWidget> signingIn(const SceneContext&)
{
    return editor(sceneAccount("Gmail", "ann.example@gmail.com", "imap.gmail.com"), [](AccountEditorWidget& w) {
        w.setGoogleConfigured(true);
        (void)w.presenter().beginSignIn();
    });
}

std::unique_ptr<QWidget> error(const SceneContext&)
{
    return editor(sceneAccount("Work <i>mail</i>", "ann@corp.example", "imap.corp.example"),
                  [](AccountEditorWidget& w) {
                      w.presenter().saveFailed(QStringLiteral("The keyring request failed: Cannot create an item "
                                                              "in a locked collection."));
                  },
                  true);
}

// A stored port the connection refuses: shown as stored, Save disabled, and the form says why.
std::unique_ptr<QWidget> portZero(const SceneContext&)
{
    MailAccount account = sceneAccount("Old server", "me@old.example", "imap.old.example");
    account.port = 0;
    account.enabled = false;
    return editor(account, {}, true);
}

// A namespace-scope registrar, so the scenes are registered during static initialization; each
// entry gives name, size and factory.
const SceneRegistry::Registrar scenes{
    {QStringLiteral("account-editor-new"), QSize(420, 330), fresh},
    {QStringLiteral("account-editor-gmail"), QSize(420, 380), gmail},
    {QStringLiteral("account-editor-signed-in"), QSize(420, 330), signedIn},
    {QStringLiteral("account-editor-signing-in"), QSize(420, 380), signingIn},
    {QStringLiteral("account-editor-error"), QSize(420, 360), error},
    {QStringLiteral("account-editor-port-zero"), QSize(420, 330), portZero},
};

} // namespace
