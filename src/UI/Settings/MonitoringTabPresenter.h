#pragma once

#include "UI/Settings/SettingItem.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class AppModel;

// The Monitoring tab: the three switches of what is caught, each read from the model's preference
// store and written through AppModel::setMonitoring (which stores, then locks the vault or refilters
// and restarts the sources). Two information texts name how the user unlocks; that answer comes
// from fprintd asynchronously, so refreshUnlockMethods() asks each time the tab is shown, keeps the
// answer and calls `changed`; until it comes the texts say "your password".
class MonitoringTabPresenter : public SettingSectionsPresenter {
public:
    struct Text {
        static QString messagesAndMail() { return QStringLiteral("Messages and Mail"); }
        static QString savedLogins() { return QStringLiteral("Saved Logins"); }
        static QString verificationCodes() { return QStringLiteral("Verification Codes"); }
        static QString signInLinks() { return QStringLiteral("Sign-In Links"); }
        static QString bitwarden() { return QStringLiteral("Bitwarden Authenticator"); }
        static QString bitwardenSubtitle() { return QStringLiteral("Locks Varnolet when changed"); }
        static QString verificationCodesInfo(const QString& unlockMethods);
        static QString signInLinksInfo();
        static QString bitwardenInfo(const QString& unlockMethods);
        static QString passwordOnly() { return QStringLiteral("your password"); }
    };

    explicit MonitoringTabPresenter(AppModel& model);
    ~MonitoringTabPresenter() override;

    std::vector<SettingSection> sections() const override;
    // `id` is the preference key.
    void toggle(const QString& id, bool on) override;

    const QString& unlockMethods() const;
    // Asks the model how the user unlocks; the answer replaces the text and calls `changed`. An
    // answer that comes after the presenter is gone is dropped.
    void refreshUnlockMethods();
    std::function<void()> changed;

private:
    struct Methods {
        QString text;
        std::function<void()> changed;
    };
    static QCoro::Task<void> ask(QCoro::Task<QString> question, std::weak_ptr<Methods> methods);

    AppModel& m_model;
    std::shared_ptr<Methods> m_methods;
    std::vector<QCoro::Task<void>> m_questions;
};
