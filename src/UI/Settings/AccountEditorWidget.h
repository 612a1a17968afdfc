#pragma once

#include "Mail/GoogleOAuth.h"
#include "System/CancelToken.h"
#include "UI/Settings/AccountEditor.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <vector>

class AppModel;
class QCheckBox;
class QFormLayout;
class LinkLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

// The mail account sheet: a window-modal dialog 420 wide on the settings window, over the
// AccountEditor presenter. What is stored for the account is taken from what the model knows when
// the sheet opens, and the Google client check is asked once, asynchronously; the keyring writes
// go through the model's awaitable calls. Cancel, Escape or closing the window cancels a Google
// sign-in still running: its listener closes at once and no token or account follows. While the
// presenter is busy (a keyring write the sheet waits on) the sheet refuses to close; Save is one
// operation of the model, which finishes even if the sheet is destroyed meanwhile. Closing without
// saving takes back the tokens this sheet's sign-ins stored (AppModel::discardSecret), and so does
// whatever else ends the sheet: its destruction, busy or not, and the application's quit.
class AccountEditorWidget : public QDialog {
    Q_OBJECT
public:
    AccountEditorWidget(AppModel& model, MailAccount account, QWidget* parent = nullptr,
                        GoogleOAuth::Environment environment = {});
    ~AccountEditorWidget() override;

    AccountEditor& presenter() { return m_editor; }
    void refresh();
    // For tests and scenes.
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* removeButton() const { return m_remove; }
    QSpinBox* portField() const { return m_port; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    void save();
    void signIn();
    // The answer of the Google client check, given instead of asked (scenes): a later answer of the
    // check made at opening is then dropped.
    void setGoogleConfigured(bool configured);

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keep(QCoro::Task<void> task);
    void takeFields();
    void discardTokens();
    static QCoro::Task<void> runSave(QPointer<AccountEditorWidget> self, AccountEditor::SavePlan plan);
    static QCoro::Task<void> runSignIn(QPointer<AccountEditorWidget> self, QString email, CancelToken cancel,
                                       GoogleOAuth::Environment environment);
    static QCoro::Task<void> runSignOut(QPointer<AccountEditorWidget> self);
    static QCoro::Task<void> runRemove(QPointer<AccountEditorWidget> self);
    static QCoro::Task<void> askConfigured(QPointer<AccountEditorWidget> self);

    AppModel& m_model;
    AccountEditor m_editor;
    GoogleOAuth::Environment m_environment;
    CancelToken m_cancel;
    QFormLayout* m_form;
    QLineEdit* m_label;
    QLineEdit* m_email;
    QLineEdit* m_host;
    QSpinBox* m_port;
    QLabel* m_portHint;
    QWidget* m_googleRow;
    QLabel* m_signedIn;
    QPushButton* m_signOut;
    QWidget* m_spinner;
    QLabel* m_progress;
    QPushButton* m_signIn;
    QWidget* m_passwordRow;
    QLabel* m_passwordTitle;
    QLineEdit* m_password;
    LinkLabel* m_help;
    QCheckBox* m_enabled;
    QLabel* m_error;
    QPushButton* m_remove;
    QPushButton* m_cancelButton;
    QPushButton* m_save;
    bool m_configuredGiven = false;
    std::vector<QCoro::Task<void>> m_tasks;
};
