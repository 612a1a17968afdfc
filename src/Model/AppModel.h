#pragma once

#include "Model/BannerService.h"
#include "Model/Credentials.h"
#include "Values/CodeItem.h"
#include "Values/CodeItemList.h"
#include "Values/CodeSearch.h"
#include "Values/Defaults.h"
#include "Values/MessageReading.h"
#include "Model/PopoverService.h"
#include "Values/RecoveryInbox.h"
#include "Model/SourceMonitorService.h"
#include "Values/SourceStatus.h"

#include "Mail/MailAccount.h"
#include "System/BeepService.h"
#include "System/ClipboardService.h"
#include "System/DesktopService.h"
#include "System/HotkeyService.h"
#include "System/KeyTyperService.h"
#include "System/SoundService.h"
#include "System/SystemEventService.h"
#include "Vault/VaultSession.h"

#include <VarnoletCore/VaultCode.h>

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The one model of the application: the caught codes and sign-in links, the clock the interface
// counts down by, the ignored senders, the mail accounts, and the vault session, source monitor,
// search state and recovery inbox it owns or is given. Every user action on them goes through here,
// and every action that copies, types or opens something of an item needs the vault session to be
// unlocked (the unlock gate: isUnlocked(), which a damaged saved vault does not keep closed).
//
// Sources deliver their messages to ingest() through the monitor. The model starts the sources,
// the one-second tick and the reactions to sleep, wake and screen lock in start().
//
// Every platform service comes in through Services, so the model runs in tests on recording fakes
// and an injected clock; shared() builds the application's one model on the real services. Items
// and the recovery inbox live in memory only. Main thread only.
//
// Change signals: one per stored field, and changed() after every change of the model, including
// those its vault session, monitor, search state and recovery inbox announce.
class AppModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Work = std::function<void()>;
    // Runs `work` on the main thread once `delay` has passed (zero: after the caller returns).
    using Scheduler = std::function<void(std::chrono::milliseconds delay, Work work)>;

    // What the model acts through. Everything given by reference must outlive the model.
    struct Services {
        Defaults& defaults;
        VaultSession& vaultSession;
        SourceMonitorService& monitor;
        ClipboardService& clipboard;
        KeyTyperService& keyTyper;
        HotkeyService& hotkeys;
        SystemEventService& systemEvents;
        SoundService& sound;
        BeepService& beep;
        DesktopService& desktop;
        Clock clock;
        Scheduler schedule = {};           // empty: main-thread timers
        BannerService* banner = nullptr;   // absent until the interface supplies one
        PopoverService* popover = nullptr; // likewise
        Credentials* credentials = nullptr; // absent: the model keeps its own over the keyring
    };

    // One row of the sources list.
    struct Source {
        QString key;
        QString label;
        SourceStatus status;
        bool operator==(const Source&) const = default;
    };

    static constexpr std::chrono::seconds duplicateWindow{600}; // same code or link: one item
    static constexpr std::chrono::seconds announceWindow{180};  // older items arrive silently
    static constexpr int maxDismissed = 500;
    static constexpr std::chrono::milliseconds copyLatestBannerHide{1500};
    static constexpr std::chrono::seconds demoCodeDelay{2};
    static constexpr int searchRetries = 10;
    static constexpr std::chrono::milliseconds landingSlice{8};

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // The application's model over the real services, built on first use (on the main thread,
    // after the QApplication).
    static AppModel& shared();

    // Windows built after the model (they show its items) are handed in here; null removes them.
    void setBanner(BannerService* banner) { m_banner = banner; }
    void setPopover(PopoverService* popover) { m_popover = popover; }

    // State.
    using Items = CodeItemList::Items;
    const Items& items() const { return m_items.items(); } // newest received first
    QDateTime now() const { return m_now; }
    const QStringList& ignoredSenders() const { return m_ignoredSenders; } // lower-cased
    VaultSession& vaultSession() const { return m_vaultSession; }
    SourceMonitorService& monitor() const { return m_monitor; }
    CodeSearch& search() { return m_search; }
    RecoveryInbox& recovery() { return m_recovery; }
    Defaults& defaults() const { return m_defaults; }
    // The clipboard every copy goes to, for the interface's "copied" marks (holds()).
    ClipboardService& clipboard() const { return m_clipboard; }
    // The desktop the model opens links through, for the interface's questions about it.
    DesktopService& desktop() const { return m_desktop; }

    // A search asked for from outside the popover (the Search Codes key, a varnolet: link); the
    // popover takes it and sets it back to nothing.
    const std::optional<QString>& searchRequest() const { return m_searchRequest; }
    void setSearchRequest(std::optional<QString> request);

    // The list as stored under "mailAccounts": read at construction and again whenever another
    // process (the --import-env mode) has rewritten the settings file.
    const std::vector<MailAccount>& accounts() const { return m_accounts; }
    // Stores the list as a whole under "mailAccounts", then restarts Apple Mail
    // (restartAppleMail()) and the accounts with it; asks the keyring about the secrets of accounts
    // not known yet. The model's own account changes (save, saveAccount, remove, importEnv) are
    // applied account by account to the list as stored now, never by writing back an older copy.
    void setAccounts(std::vector<MailAccount> accounts);
    // Reads the stored list again; when it differs from accounts(), takes it (nothing is written)
    // and restarts the accounts as setAccounts() does; an unchanged list has its secrets asked about
    // again, and accounts whose answer changed are restarted. Run when the settings file changed
    // elsewhere.
    void reloadAccounts();

    // The accounts' secrets as known without waiting on the keyring (Credentials; its changed()
    // comes out as credentialsChanged()). Every answer is nothing until the keyring's first answer
    // at start (or after an account with new keys was listed) has arrived.
    Credentials& credentials() const { return m_credentials; }
    std::optional<bool> hasPassword(const MailAccount& account) const;
    std::optional<bool> hasGoogleToken(const MailAccount& account) const;
    std::optional<bool> hasCredential(const MailAccount& account) const;
    std::optional<bool> usesGoogle(const MailAccount& account) const;
    // Awaitable writes of an account's secrets under its keys as they are now (credentialKey(),
    // and + "#google" for the Google refresh token); each fails with Secrets::Failure and changes
    // nothing else (the caller saves the account, which restarts it).
    QCoro::Task<void> setPassword(MailAccount account, QString password);
    QCoro::Task<void> removePassword(MailAccount account);
    QCoro::Task<void> setGoogleToken(MailAccount account, QString refreshToken);
    QCoro::Task<void> removeGoogleToken(MailAccount account);

    // Derived, computed on every call.
    // The session's codes while "bitwardenEnabled" is on, else none.
    std::vector<VarnoletCore::VaultCode> vault() const;
    // Something was imported ("vaultImportedAt" is stored), or vault() is not empty.
    bool hasVault() const;
    // The status of every source the monitor keeps a record of.
    QHash<QString, SourceStatus> status() const;
    // Messages, Apple Mail while "appleMailEnabled" is on, then every account in list order; off
    // where the monitor has no record.
    std::vector<Source> sources() const;
    // The first item that has not expired at now(); latestCode() also skips link-only items.
    std::optional<CodeItem> latest() const;
    std::optional<CodeItem> latestCode() const;
    // The vault's logins as items at now(); logins whose secret gives no code are left out.
    // Kept until a login's code turns over, the session's codes change or "bitwardenEnabled"
    // flips: the popover asks on every tick, and each item costs a TOTP.
    std::vector<CodeItem> vaultItems() const;

    // Once, when the application has started: the tick, the system notices, the login item, the
    // hot keys, the sources, and (with the unlisted preference "demoCode") a test code 2 s later.
    void start();
    // Run every second by start()'s timer: refreshes now(), drops items older than the history
    // window, prunes the recovery inbox.
    void tick();

    // Turns one delivered message into an item, or drops it; announces a new, recent item. The
    // reading of the message (code, link, service, validity, domain, the recovery keyword test)
    // runs on the model's own reading pool; the rest runs on this thread when it returns, in the
    // order the messages arrived, with the switches, lock, dismissals and ignored senders as they
    // are then. A message that arrived before a history clear is never taken, and one that arrived
    // while locked is never copied or typed on arrival, even when unlocked by the time it lands.
    void ingest(const IncomingMessage& message);
    // Whether some message handed to ingest() has not landed yet. Readings land in slices of
    // `landingSlice` on the event loop, each slice announcing itemsChanged() and changed() once.
    bool isReading() const { return !m_readings.empty(); }

    // Gated: nothing happens while locked or while the item's kind is switched off.
    // Copies the code (for a vault item the one current at `at`), else the link; marks it used.
    void copy(const CodeItem& item, const QDateTime& at);
    // Copies the link; does not mark the item used.
    void copyLink(const CodeItem& item);
    // Copies the item's snippet (subject and text) with the item's id, so a lock or a dismissal
    // takes it off the clipboard again; not for vault logins; does not mark the item used.
    void copyMessage(const CodeItem& item);
    // Opens an http or https link with the desktop's handler, hiding the application first when
    // `leavingMenu`; marks the item used once the desktop took the link.
    void open(const CodeItem& item, bool leavingMenu);
    // Copies a piece of a recovery entry's mail; false when it did not (locked, codes off, blank
    // text, no such entry, or a text the mail does not contain).
    bool copyRecoveryText(const QString& text, const QUuid& entryID, const QDateTime& at);

    // The Copy Latest Code key: beeps without a code; else copies it, at once or after unlocking,
    // and shows it in the banner for 1.5 s while "showHUD" is on.
    void copyLatest();
    // The Search Codes key: opens the popover with an empty search.
    void searchCodes();

    // Runs `action` now when unlocked and answers true; otherwise starts an unlock, runs `action`
    // only if it succeeds (a failed or cancelled unlock ends silently) and answers false. The model
    // keeps the unlock's task.
    bool unlocked(Work action);
    // Unlocks (failing as the vault session does); then, with "autoCopy", copies the newest
    // unexpired code when it is unused and under 180 s old.
    QCoro::Task<void> unlock();

    // Not gated.
    // Remembers the item's dismiss key (the newest 500 kept) and removes it.
    void dismiss(const CodeItem& item);
    // Adds the item's sender, lower-cased, to the ignored senders and removes its items and
    // recovery entries.
    void ignoreSender(const CodeItem& item);
    // Removes the sender id (exactly as stored) and restarts every source so its messages return.
    void stopIgnoring(const QString& senderID);
    // Removes every item and recovery entry, and every message up to now from later rescans.
    void clearHistory();
    // The switches "receivedCodes", "signInLinks" and "bitwardenEnabled": stores the value, then
    // locks the vault ("bitwardenEnabled"), or refilters the items and restarts the sources.
    void setMonitoring(const QString& key, bool enabled);
    // Keeps the recovery entries of mail sources still on, then restarts Apple Mail.
    void restartAppleMail();
    // Adds the account to the stored list, or replaces the one with its id; runs as setAccounts()
    // does. When that moved the account to other keys, the items of its old keys are deleted unless
    // another listed account has those keys (their deletion's failure is not reported: the save
    // stands).
    void save(const MailAccount& account);
    // A secret saved together with its account: an app password or a Google refresh token, stored
    // under the account's key (credentialKey(), or that + "#google"). The value is handed over:
    // saveAccount zeroes it when done (pass a copy of one's own, moved in).
    struct AccountSecret {
        enum class Kind { password, googleToken };
        Kind kind = Kind::password;
        QString value;
    };
    // One operation: refuses with AccountExists when another listed account has the account's user
    // and host (ignoring case), stores the secret (when given), then save()s the account. Runs to
    // its end whatever becomes of the caller (a sheet closed meanwhile): the secret is never left
    // stored for an account that was not saved. Fails with AccountExists or Secrets::Failure, and
    // then nothing was written.
    QCoro::Task<void> saveAccount(MailAccount account, std::optional<AccountSecret> secret = std::nullopt);
    // The Google sign-in of the account editor: stores the token under the "#google" key of
    // `account` (the account as the sign-in moves it, not saved yet); refused with AccountExists,
    // nothing written, when another listed account than the one with this id has that user and
    // host. Fails with AccountExists or Secrets::Failure. The token is zeroed when done.
    QCoro::Task<void> storeGoogleToken(MailAccount account, QString refreshToken);
    // Takes back a secret a sheet stored for an account it then did not save: deletes the item of
    // `key` unless a listed account uses it (the password key: an account with that
    // credentialKey(); the "#google" key: such an account signed in with Google). The model keeps
    // the deletion and runs it to its end; its failure is not reported (the sheet is closing).
    void discardSecret(QString key);
    // Deletes the password and Google token of the account stored with this id (the given copy
    // when none is) from the keyring, unless another listed account has the same keys, then
    // removes the account from the stored list. A deletion that fails (an absent item is no
    // failure) fails the operation with Secrets::Failure and the account stays listed.
    QCoro::Task<void> remove(MailAccount account);
    // The .env import (EnvImport) through the model's credentials: stores the passwords, then adds
    // the accounts it made to the list as stored when it ends (those whose id or key is listed by
    // then are left out) and restarts the accounts. The number of passwords stored; fails as the
    // import does, and then the list is unchanged. Runs to its end whatever becomes of the caller.
    QCoro::Task<int> importEnv(QString path);
    // Saves the vault's logins (fails as VaultSession::replace does); then takes a copy of a
    // previous vault code off the clipboard.
    QCoro::Task<void> saveVault(VaultSession::Codes codes);
    // Unlocks, erases the saved vault and locks; throws the unlock's or the erase's failure (the
    // session then stays unlocked), or VaultSession::Failure::locked.
    QCoro::Task<void> removeVault();
    // Where the item came from: the mail application for mail, "sms:" + sender for messages.
    void openSource(const CodeItem& item);
    // Hands a test message with a random six-digit code to ingest().
    void showTestCode();
    // How the user unlocks, for the sentence "Unlock with ...", from the vault session's device
    // authentication: asked afresh on every call.
    QCoro::Task<QString> unlockMethods() const;
    // Brings the global hot keys in line with "hotkeys", after the user changed it.
    void syncHotkeys();

signals:
    void itemsChanged();
    void nowChanged();
    void ignoredSendersChanged();
    void searchRequestChanged();
    void accountsChanged();
    void credentialsChanged();
    void changed();
    // Every message handed to ingest() so far has landed (isReading() turned false).
    void readingsSettled();

private:
    // A message between ingest() and its landing: the reading is absent while it runs.
    struct PendingReading {
        IncomingMessage message;
        QDateTime arrival;
        bool unlockedAtArrival = false;
        quint64 clearGeneration = 0;
        std::optional<MessageReading> reading;
    };
    void readingDone(quint64 sequence, MessageReading reading);
    void landReadings();
    void land(const PendingReading& pending);

    QDateTime clock() const { return m_clockFunction(); }
    void post(Work work) { m_schedule(std::chrono::milliseconds(0), std::move(work)); }
    void keep(QCoro::Task<void> task);
    QCoro::Task<void> loadCredentials(std::vector<MailAccount> accounts);
    void takeAccounts(std::vector<MailAccount> accounts);
    // Asks the keyring again about the accounts' secrets and restarts those whose answer changed.
    QCoro::Task<void> recheckCredentials(std::vector<MailAccount> accounts);
    // The other listed account (not `except`) with that keyring key, if any.
    std::optional<MailAccount> holder(const QString& credentialKey, const QUuid& except) const;
    // save(); with `refuseHeldKey`, the account is not put where another listed account has its user
    // and host (unless its own entry has them already). Returns whether the list now holds it.
    bool put(const MailAccount& account, bool refuseHeldKey);
    // Applies `change` to the stored list (as the file holds it when written) and takes the result.
    void changeAccounts(MailAccount::ListChange change);
    QCoro::Task<void> removeUnused(QString credentialKey);
    QCoro::Task<void> dropSecret(QString key);
    QCoro::Task<void> unlockThen(Work action);

    void setItems(Items items);
    void removeItems(const std::function<bool(const CodeItem&)>& which);
    void markUsed(const CodeItem& item);
    std::optional<CodeItem> filtered(const CodeItem& item) const;
    void copyToClipboard(const QString& text, const QUuid& id);
    void typeCode(const QString& code);
    void restartSources();
    void screenLocked();
    bool isOn(QLatin1StringView key) const;

    Defaults& m_defaults;
    VaultSession& m_vaultSession;
    SourceMonitorService& m_monitor;
    ClipboardService& m_clipboard;
    KeyTyperService& m_keyTyper;
    HotkeyService& m_hotkeys;
    SystemEventService& m_systemEvents;
    SoundService& m_sound;
    BeepService& m_beep;
    DesktopService& m_desktop;
    std::unique_ptr<Credentials> m_ownCredentials;
    Credentials& m_credentials;
    Clock m_clockFunction;
    Scheduler m_schedule;
    BannerService* m_banner;
    PopoverService* m_popover;

    // What vaultItems() gave, while now() lies in [from, until) of every item in it.
    struct VaultItems {
        std::vector<CodeItem> items;
        bool enabled = false;
        QDateTime from;
        QDateTime until;
    };

    CodeItemList m_items;
    QDateTime m_now;
    mutable std::optional<VaultItems> m_vaultItems;
    QStringList m_ignoredSenders;
    // The sources' statuses as last announced: the model shows nothing else of their health.
    QHash<QString, SourceStatus> m_announcedStatus;
    CodeSearch m_search;
    RecoveryInbox m_recovery;
    std::optional<QString> m_searchRequest;
    std::vector<MailAccount> m_accounts;
    QTimer m_timer;
    bool m_started = false;
    std::vector<QCoro::Task<void>> m_tasks;
    // Readings by arrival number; they land strictly in that order.
    std::map<quint64, PendingReading> m_readings;
    quint64 m_nextSequence = 0;
    quint64 m_clearGeneration = 0; // counts history clears
    // Runs landReadings() once the event loop turns; a landing that changed the items leaves its
    // announcement to the end of its slice.
    QTimer m_landing;
    bool m_landedChange = false;
    // Last: destroyed first, so no reading outlives the state it reports to.
    QThreadPool m_readers;
};
