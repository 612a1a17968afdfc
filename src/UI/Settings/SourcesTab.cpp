/*
 * Reads a snapshot of preferences, model state and vault session into Input, then builds the tab's
 * View from it without touching the model again. The View has fixed rows for Messages and Apple
 * Mail, one row per mail account in the model's order, and a Bitwarden row. That row's button,
 * menu and enabled states follow from whether a vault exists, whether it is unlocked and whether
 * the session is busy. Statuses are looked up by source key in a hash, so a source with no entry
 * shows as off.
 */
#include "UI/Settings/SourcesTab.h"

#include "Model/AppModel.h"
#include "Values/SourceTexts.h"
#include "UI/Components/RelativeDate.h"

namespace {

// The separator placed between parts of a subtitle.
const QString dot = QStringLiteral(" · ");

// Only the attention and failed cases put text beside the switch; every other case leaves the
// row's statusText empty.
std::optional<QString> beside(const SourceStatus& status)
{
    if (status.kind() == SourceStatus::Case::attention || status.kind() == SourceStatus::Case::failed)
        return status.text();
    return std::nullopt;
}

// A key absent from the status hash reads as SourceStatus::off().
SourceStatus statusOf(const SourcesTab::Input& input, const QString& key)
{
    return input.status.value(key, SourceStatus::off());
}

} // namespace

QString SourcesTab::Text::imported(int count)
{
    if (count == 1)
        return QStringLiteral("Imported 1 password");
    return QStringLiteral("Imported %1 passwords").arg(count);
}

QString SourcesTab::Text::bitwardenInfo(const QString& unlockMethods)
{
    return QStringLiteral("Generate authenticator codes from your saved Bitwarden import. Unlock with ") +
           unlockMethods + QStringLiteral("; use Refresh to review changes from Bitwarden.");
}

SourcesTab::Input SourcesTab::read(const AppModel& model)
{
    Input input;
    const Defaults& defaults = model.defaults();
    input.codes = defaults.boolValue(QStringLiteral("receivedCodes"));
    input.links = defaults.boolValue(QStringLiteral("signInLinks"));
    input.vaultOn = defaults.boolValue(QStringLiteral("bitwardenEnabled"));
    input.messagesEnabled = defaults.boolValue(QStringLiteral("messagesEnabled"));
    input.appleMailEnabled = defaults.boolValue(QStringLiteral("appleMailEnabled"));
    input.status = model.status();
    input.accounts = model.accounts();
    input.hasVault = model.hasVault();
    input.unlocked = model.vaultSession().isUnlocked();
    input.busy = model.vaultSession().isBusy();
    // The vault's size is narrowed to int for the count shown in the subtitle.
    input.vaultCount = static_cast<int>(model.vault().size());
    input.vaultError = model.vaultSession().vaultError();
    input.importedAt = defaults.date(QStringLiteral("vaultImportedAt"));
    input.ignoredSenders = model.ignoredSenders();
    input.now = model.now();
    return input;
}

bool SourcesTab::databaseNotReadable(const SourceStatus& status)
{
    // Both the kind and the exact text must match, so an attention status with any other text does
    // not bring up the row.
    return status.kind() == SourceStatus::Case::attention && status.text() == SourceTexts::cannotOpenDatabase();
}

bool SourcesTab::isGoogleMailbox(const MailAccount& account)
{
    // A case-insensitive substring test, so for example "imap.Gmail.com" counts as Google.
    return account.host.toLower().contains(QStringLiteral("gmail"));
}

QStringList SourcesTab::accountMenu(const MailAccount& account, bool usesGoogle, bool googleConfigured)
{
    QStringList entries{Text::editAccount()};
    // The Google entry needs all three: a Google host, not already signed in with Google, and a
    // configured client.
    if (isGoogleMailbox(account) && !usesGoogle && googleConfigured)
        entries << Text::useGoogleSignIn();
    return entries;
}

QString SourcesTab::vaultSubtitle(const Input& input, const QLocale& locale)
{
    // The off state wins over everything else; its subtitle only says whether a saved import is
    // kept.
    if (!input.vaultOn)
        return input.hasVault ? QStringLiteral("Off · saved import kept")
                              : QStringLiteral("Off · enable in Monitoring to set up");
    if (!input.hasVault)
        return QStringLiteral("Not set up");
    // Locked is checked first, and the error text applies only once unlocked. For example, an
    // unlocked vault of 12 codes with no error reads "12 codes · unlocked", then " · imported "
    // and RelativeDate's text when an import date is stored.
    QString text = !input.unlocked               ? QStringLiteral("Locked")
                   : !input.vaultError.isEmpty() ? Text::unreadable()
                                                 : QString::number(input.vaultCount) + QStringLiteral(" codes · unlocked");
    if (input.importedAt)
        text += dot + QStringLiteral("imported ") +
                RelativeDate::text(*input.importedAt, input.now, RelativeDate::Style::namedWide, locale);
    return text;
}

SourcesTab::View SourcesTab::view(const Input& input, const QLocale& locale)
{
    View view;
    // Apple Mail and mail accounts can run on either codes or links, while Messages' check needs
    // codes.
    const bool codesOrLinks = input.codes || input.links;
    view.pausedNote = !codesOrLinks;

    const SourceStatus messages = statusOf(input, QStringLiteral("messages"));
    view.messages = SourceRow{
        QStringLiteral("messages"),
        QStringLiteral("message.fill"),
        Theme::Fixed::green,
        Text::messages(),
        Text::messagesSubtitle(),
        messages,
        beside(messages),
        Info{QStringLiteral("messages"), Text::messages(), Text::messagesDetail(),
             input.messagesEnabled && input.codes},
        Text::messages(),
        input.messagesEnabled,
    };
    // Messages reads codes only, so the note appears when links are on but codes are off; with
    // both off, the paused note covers it.
    view.messagesNote = !input.codes && input.links;
    // The database row shows only while that source is switched on.
    view.messagesDatabase = input.messagesEnabled && databaseNotReadable(messages);

    const SourceStatus appleMail = statusOf(input, QStringLiteral("applemail"));
    view.appleMail = SourceRow{
        QStringLiteral("applemail"),
        QStringLiteral("tray.fill"),
        Theme::Fixed::cyan,
        Text::appleMail(),
        Text::appleMailSubtitle(),
        appleMail,
        beside(appleMail),
        Info{QStringLiteral("applemail"), Text::appleMail(), Text::appleMailDetail(),
             input.appleMailEnabled && codesOrLinks},
        Text::appleMail(),
        input.appleMailEnabled,
    };
    view.appleMailDatabase = input.appleMailEnabled && databaseNotReadable(appleMail);

    // Each account's sourceKey is used both for the status lookup and as the row's id and info
    // key.
    for (const MailAccount& account : input.accounts) {
        const QString key = account.sourceKey();
        const SourceStatus status = statusOf(input, key);
        view.accounts.push_back(SourceRow{
            key,
            QStringLiteral("envelope.fill"),
            isGoogleMailbox(account) ? Theme::Fixed::red : Theme::Fixed::blue,
            account.label,
            account.user,
            status,
            beside(status),
            Info{key, account.label, Text::accountDetail(), account.enabled && codesOrLinks},
            Text::monitor(account.label),
            account.enabled,
        });
    }

    VaultRow& vault = view.vault;
    vault.subtitle = vaultSubtitle(input, locale);
    if (input.hasVault) {
        vault.button = input.unlocked ? Text::lock() : Text::unlock();
        // Lock and Unlock are blocked while busy. Unlocking also needs Bitwarden on, while locking
        // is allowed even when it is off.
        vault.buttonEnabled = !input.busy && (input.unlocked || input.vaultOn);
        vault.hasMenu = true;
        // Refresh needs Bitwarden on, but Remove is offered whenever the session is not busy, even
        // when it is off.
        vault.refreshEnabled = input.vaultOn;
        vault.removeEnabled = !input.busy;
        // As in the subtitle, the unreadable reason shows only while unlocked.
        if (input.unlocked && !input.vaultError.isEmpty())
            vault.unreadable = input.vaultError;
    } else {
        // Without a vault there is no menu, and Refresh and Remove keep their false defaults.
        vault.button = Text::setUp();
        vault.buttonEnabled = input.vaultOn;
    }

    view.ignoredSenders = input.ignoredSenders;
    return view;
}
