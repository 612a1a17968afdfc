#pragma once

#include "Mail/GoogleOAuth.h"
#include "System/CancelToken.h"
#include "UI/Settings/AddAccountSheet.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <vector>

class AppModel;
class IconStore;
class QLabel;
class QLineEdit;
class QPushButton;

// The add-account sheet: a window-modal dialog 460 wide over the AddAccountSheet presenter. A
// provider choice closes it and hands the pre-filled account on (editRequested), so the editor
// opens next; Google's sign-in runs here and saves the account itself. Cancel, Escape or closing
// the window cancels a sign-in still running; once its token arrived, the sheet is busy and stays
// until the model has saved the account with its token (or refused it).
class AddAccountSheetWidget : public QDialog {
    Q_OBJECT
public:
    AddAccountSheetWidget(AppModel& model, AddAccountSheet::Start start, IconStore* icons,
                          QWidget* parent = nullptr, GoogleOAuth::Environment environment = {});
    ~AddAccountSheetWidget() override;

    AddAccountSheet& presenter() { return m_sheet; }
    void refresh();
    void signIn();
    void done(int result) override;
    // The answer of the Google client check, given instead of asked (scenes): a later answer of the
    // check made at opening is then dropped.
    void setGoogleConfigured(bool configured);

    QLineEdit* emailField() const { return m_email; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* cancelButton() const { return m_cancelButton; }

signals:
    void editRequested(const MailAccount& account);

private:
    void keep(QCoro::Task<void> task);
    void choose(const MailAccount& account);
    void paintLogo();
    static QCoro::Task<void> runSignIn(QPointer<AddAccountSheetWidget> self, QString address,
                                       CancelToken cancel, GoogleOAuth::Environment environment);
    static QCoro::Task<void> askConfigured(QPointer<AddAccountSheetWidget> self);

    AppModel& m_model;
    AddAccountSheet m_sheet;
    IconStore* m_icons;
    GoogleOAuth::Environment m_environment;
    CancelToken m_cancel;
    QPushButton* m_google = nullptr;
    QLabel* m_logo;
    QLabel* m_googleDetail;
    QWidget* m_expanded;
    QWidget* m_configured;
    QWidget* m_appPassword;
    QLineEdit* m_email;
    QPushButton* m_signIn;
    QWidget* m_spinner;
    QLabel* m_progress;
    QLabel* m_error;
    bool m_configuredGiven = false;
    QPushButton* m_cancelButton;
    std::vector<QCoro::Task<void>> m_tasks;
};
