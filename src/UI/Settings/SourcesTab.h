#pragma once

#include "Mail/MailAccount.h"
#include "Values/SourceStatus.h"
#include "UI/Components/Theme.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

class AppModel;

// What the Sources tab shows, from a snapshot of the model: the paused note, the Messages and Mail
// sections with one row per source, the Bitwarden row and the ignored senders. Nothing here reads
// the keyring: the account menu's Google entry is decided from answers the caller already has
// (the model's stored-secret knowledge and the Google client check, asked when the menu is about
// to show), so a one-second refresh never waits on the Secret Service.
class SourcesTab {
public:
    // The widest a status beside a switch may get before it is elided.
    static constexpr qreal statusTextWidth = 160;

    struct Text {
        static QString pausedNote()
        {
            return QStringLiteral("Messages and mail are paused. Choose what to catch in Monitoring to resume.");
        }
        static QString messagesSection() { return QStringLiteral("Messages"); }
        static QString mailSection() { return QStringLiteral("Mail"); }
        static QString authenticatorSection() { return QStringLiteral("Authenticator"); }
        static QString messages() { return QStringLiteral("Messages"); }
        static QString messagesSubtitle() { return QStringLiteral("iMessage and forwarded SMS"); }
        static QString messagesDetail()
        {
            return QStringLiteral("Reads verification codes from Messages on this computer. Requires "
                                  "Verification Codes enabled in Monitoring.");
        }
        static QString messagesNote()
        {
            return QStringLiteral("Enable Verification Codes in Monitoring to read Messages.");
        }
        static QString appleMail() { return QStringLiteral("Apple Mail"); }
        static QString appleMailSubtitle() { return QStringLiteral("Inboxes in the Mail app, no sign-in needed"); }
        static QString appleMailDetail()
        {
            return QStringLiteral("Reads new mail in the inboxes of the Mail app on this computer, without "
                                  "changing it or marking it as read. Mail fetches while it is open. An "
                                  "account added below as well is read twice; each code still appears once.");
        }
        static QString accountDetail()
        {
            return QStringLiteral("Mail is read without changing it or marking it as read. Credentials are "
                                  "kept in your login keyring.");
        }
        static QString optionsFor(const QString& label) { return QStringLiteral("Options for ") + label; }
        static QString accountOptions() { return QStringLiteral("Account options"); }
        static QString editAccount() { return QStringLiteral("Edit Account…"); }
        static QString useGoogleSignIn() { return QStringLiteral("Use Google Sign-In…"); }
        static QString monitor(const QString& label) { return QStringLiteral("Monitor ") + label; }
        static QString addAccount() { return QStringLiteral("Add Account…"); }
        static QString addMailAccount() { return QStringLiteral("Add Mail Account…"); }
        static QString importEnv() { return QStringLiteral("Import from .env…"); }
        static QString importCaption() { return QStringLiteral("Choose a .env file with *_USER / *_PASS pairs"); }
        static QString imported(int count);
        static QString databaseTitle() { return QStringLiteral("Database Not Readable"); }
        static QString databaseSubtitle()
        {
            return QStringLiteral("Check that the file exists and that you can read it");
        }
        static QString showFolder() { return QStringLiteral("Show Folder"); }
        static QString checkNow() { return QStringLiteral("Check Now"); }
        static QString bitwarden() { return QStringLiteral("Bitwarden"); }
        static QString lock() { return QStringLiteral("Lock"); }
        static QString unlock() { return QStringLiteral("Unlock"); }
        static QString setUp() { return QStringLiteral("Set Up…"); }
        static QString bitwardenInfo(const QString& unlockMethods);
        static QString bitwardenInfoNote()
        {
            return QStringLiteral("Turn Bitwarden on or off in Monitoring. Turning it off keeps your saved import.");
        }
        static QString bitwardenOptions() { return QStringLiteral("Bitwarden options"); }
        static QString refresh() { return QStringLiteral("Refresh…"); }
        static QString removeSavedImport() { return QStringLiteral("Remove Saved Import"); }
        static QString unreadable() { return QStringLiteral("Saved codes can't be read"); }
        static QString ignoredSenders() { return QStringLiteral("Ignored Senders"); }
        static QString ignoredSendersInfo()
        {
            return QStringLiteral("Messages from these senders are skipped. Ignore a sender from a code's "
                                  "right-click menu, or restore one here.");
        }
        static QString stopIgnoring() { return QStringLiteral("Stop Ignoring"); }
    };

    // Everything the tab reads of the model, taken once per refresh.
    struct Input {
        bool codes = true;
        bool links = true;
        bool vaultOn = true;
        bool messagesEnabled = false;
        bool appleMailEnabled = false;
        QHash<QString, SourceStatus> status;
        std::vector<MailAccount> accounts;
        bool hasVault = false;
        bool unlocked = false;
        bool busy = false;
        int vaultCount = 0;
        QString vaultError; // why the saved codes could not be read at the unlock; empty when they could
        std::optional<QDateTime> importedAt;
        QStringList ignoredSenders;
        QDateTime now;
    };
    static Input read(const AppModel& model);

    // The info button of one source: its key, popup title and description, and whether
    // "Check Now" may run (the conditions under which the monitor runs that source).
    struct Info {
        QString key;
        QString title;
        QString detail;
        bool checkEnabled = false;
        bool operator==(const Info&) const = default;
    };
    struct SourceRow {
        QString id; // the source key
        QString symbol;
        Theme::Fixed color = Theme::Fixed::gray;
        QString title;
        QString subtitle;
        SourceStatus status = SourceStatus::off();
        std::optional<QString> statusText; // beside the switch, for attention and failed
        Info info;
        QString toggleLabel;
        bool on = false;
        bool operator==(const SourceRow&) const = default;
    };
    struct VaultRow {
        QString subtitle;
        QString button; // "Lock", "Unlock" or "Set Up…"
        bool buttonEnabled = false;
        bool hasMenu = false;
        bool refreshEnabled = false;
        bool removeEnabled = false;
        // The saved import is damaged: the reason, shown under the row (Refresh and Remove stay).
        std::optional<QString> unreadable;
        bool operator==(const VaultRow&) const = default;
    };
    struct View {
        bool pausedNote = false;
        SourceRow messages;
        bool messagesNote = false;
        bool messagesDatabase = false; // the "Database Not Readable" row, last in Messages
        SourceRow appleMail;
        bool appleMailDatabase = false;
        std::vector<SourceRow> accounts;
        VaultRow vault;
        QStringList ignoredSenders;
    };

    static View view(const Input& input, const QLocale& locale = QLocale());

    // Whether a status asks for the "Database Not Readable" row.
    static bool databaseNotReadable(const SourceStatus& status);
    // The host names a Google mailbox (red envelope).
    static bool isGoogleMailbox(const MailAccount& account);
    // The entries of an account's options menu; Google sign-in only for a Google mailbox not
    // signed in with Google while a Google client is stored.
    static QStringList accountMenu(const MailAccount& account, bool usesGoogle, bool googleConfigured);
    static QString vaultSubtitle(const Input& input, const QLocale& locale = QLocale());
};
