#pragma once

#include "UI/Settings/SourcesTab.h"
#include "Values/SourceHealth.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SettingFormWidget;
class SettingInfoWidget;
class SettingPanelWidget;
class SettingRowWidget;
class SwitchWidget;

// The Sources tab as widgets: built once from its presenter's view, then brought in line on
// refresh() by changing only what differs, so an open health popup or menu stays open and keeps
// counting with each tick. Account rows are made again only when the list of accounts changes.
// What the tab reads and does comes in through Source, so the same widget runs on the model and on
// the fixed states of the screenshot scenes.
class SourcesTabWidget : public QWidget {
    Q_OBJECT
public:
    struct Source {
        std::function<SourcesTab::Input()> read;
        std::function<SourceHealth(const QString& key)> health;
        // The options menu's entries of an account, asked when the menu is about to show.
        std::function<QStringList(const MailAccount&)> accountMenu;
        std::function<QString()> unlockMethods;
    };
    struct Actions {
        std::function<void(const QString& key, bool on)> toggleSource; // "messages", "applemail"
        std::function<void(const MailAccount&, bool on)> toggleAccount;
        std::function<void(const QString& key)> check;
        std::function<void(const QString& key)> showFolder;
        std::function<void(const MailAccount&, const QString& entry)> accountMenu;
        std::function<void()> addAccount;
        std::function<void()> importEnv;
        std::function<void()> vaultButton; // Lock, Unlock or Set Up…
        std::function<void()> refreshVault;
        std::function<void()> removeVault;
        std::function<void(const QString& sender)> stopIgnoring;
    };

    SourcesTabWidget(Source source, Actions actions, QWidget* parent = nullptr);
    ~SourcesTabWidget() override;

    void refresh();
    void setImportResult(const std::optional<QString>& text);
    void setVaultError(const std::optional<QString>& text);
    // The words after "Unlock with " in the Bitwarden information.
    void setUnlockMethods(const QString& methods);

    // For tests and scenes.
    SettingRowWidget* row(const QString& id) const;
    SettingInfoWidget* info(const QString& key) const;
    QLabel* caption(const QString& name) const;
    int rebuilds() const { return m_rebuilds; }

private:
    struct SourceParts;
    struct Health;
    SourceParts& makeSource(SettingPanelWidget* panel, const SourcesTab::SourceRow& row, bool account);
    void applySource(SourceParts& parts, const SourcesTab::SourceRow& row);
    void rebuildAccounts(const SourcesTab::View& view);
    // Puts the account rows' controls in the Tab order where the rows show.
    void orderAccountStops();
    void applyVault(const SourcesTab::VaultRow& vault);
    void applyIgnored(const QStringList& senders);
    void showVaultError();

    Source m_source;
    Actions m_actions;
    SettingFormWidget* m_form;
    QLabel* m_paused;
    QLabel* m_messagesNote;
    SettingRowWidget* m_messagesDatabase;
    SettingRowWidget* m_appleMailDatabase;
    QWidget* m_accountsBox;
    QWidget* m_addAccount; // the Tab stop that follows the account rows
    QVBoxLayout* m_accountsLayout;
    QLabel* m_importResult;
    SettingRowWidget* m_vaultRow;
    QPushButton* m_vaultButton;
    SettingInfoWidget* m_vaultInfo;
    QToolButton* m_vaultMenuButton;
    QAction* m_refreshAction;
    QAction* m_removeAction;
    QLabel* m_vaultError;
    // Under the Bitwarden row: the last failed action's text, else why the saved import is unreadable.
    std::optional<QString> m_vaultActionError;
    std::optional<QString> m_vaultUnreadable;
    QWidget* m_ignoredHeader;
    SettingPanelWidget* m_ignoredPanel;
    QWidget* m_ignoredBox;
    QVBoxLayout* m_ignoredLayout;
    QStringList m_ignored;
    std::map<QString, std::unique_ptr<SourceParts>> m_sources;
    std::vector<QString> m_accountKeys;
    std::vector<MailAccount> m_accounts;
    int m_rebuilds = 0;
    QDateTime m_now;
};
