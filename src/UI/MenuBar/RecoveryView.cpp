/*
 * Turns the model's recovery inbox, accounts, source status and preferences into what the "Find a
 * Code" window shows, and sends the window's actions back to the model. The derived getters
 * recompute from the model on each call. Only the selected entry id, the copied flag and the
 * unlock error are held here, and a change to any of them, to the model or to the inbox entries
 * emits changed(). modelChanged tracks which entry is shown, so switching to another entry resets
 * the copied flag. Copies go through AppModel::copyRecoveryText, with a beep when it refuses; the
 * unlock runs as a coroutine kept in m_tasks, and its error is stored for the panel.
 */
#include "UI/MenuBar/RecoveryView.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "Values/TimeOfDay.h"
#include "System/BeepService.h"
#include "UI/Components/Plain.h"
#include "UI/Scenes.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace {

// Every word the window shows.
namespace Text {
const QString title = QStringLiteral("Find a Code");
const QString recentEmails = QStringLiteral("Recent Emails");
const QString info1 = QStringLiteral(
    "Only emails from the last 30 minutes with verification-related wording appear here, when no code or "
    "sign-in link was detected. This is not your full inbox.");
const QString info2 = QStringLiteral(
    "Detected codes and sign-in links appear in the main menu. Select a code in an email here and press "
    "Ctrl+C to copy it.");
const QString info3 = QStringLiteral(
    "Up to 20 matching emails are kept in memory only. If nothing appears, request a new code and check again.");
const QString lastMinutes = QStringLiteral("Last 30 minutes");
const QString summaryToolTip = QStringLiteral("Open Sources to manage monitored email accounts");
const QString paused = QStringLiteral("Email monitoring paused");
const QString appleMail = QStringLiteral("Monitoring Apple Mail");
const QString checking = QStringLiteral("Checking…");
const QString checkAgain = QStringLiteral("Check Again");
const QString monitoringOff = QStringLiteral("Verification code monitoring is off.");
const QString openSettings = QStringLiteral("Open Settings");
const QString unlockToView = QStringLiteral("Unlock to view recent emails.");
const QString unlock = QStringLiteral("Unlock");
const QString unlocking = QStringLiteral("Unlocking…");
const QString noAccounts = QStringLiteral("No email accounts enabled.");
const QString openSources = QStringLiteral("Open Sources");
const QString checkingInboxes = QStringLiteral("Checking your inboxes…");
const QString noRecent = QStringLiteral("No recent verification emails.");
const QString emailMessage = QStringLiteral("Email message");
const QString shortened = QStringLiteral("Long message shortened. Open your mail app to read the rest.");
const QString copied = QStringLiteral("Copied");
const QString selectTheCode = QStringLiteral("Select the code, then Ctrl+C");
const QString copyMessage = QStringLiteral("Copy Message");
// Example: accounts(1) gives "1 email account" and accounts(3) gives "3 email accounts".
QString accounts(std::size_t count)
{
    return QStringLiteral("%1 email %2").arg(count).arg(count == 1 ? QStringLiteral("account") : QStringLiteral("accounts"));
}
} // namespace Text

} // namespace

RecoveryView::RecoveryView(AppModel& model, BeepService& beep, QObject* parent)
    : QObject(parent), m_model(model), m_beep(beep)
{
    // One handler serves all three locals, so a change to any of them emits changed().
    const auto tell = [this] {
        emit changed();
    };
    m_selectedID.onChange(tell);
    m_copied.onChange(tell);
    m_unlockError.onChange(tell);
    // The default clock reads the current UTC time; refresh uses it to prune and copy passes it to
    // the model.
    clock = [] {
        return QDateTime::currentDateTimeUtc();
    };
    // Records the entry shown at construction, so the first modelChanged resets the copied flag
    // only when a different entry appears.
    if (const std::optional<RecoveryInbox::Entry> entry = selected()) {
        m_shownID = entry->id;
    }
    connect(&m_model, &AppModel::changed, this, &RecoveryView::modelChanged);
    connect(&m_model.recovery(), &RecoveryInbox::entriesChanged, this, &RecoveryView::modelChanged);
}

QString RecoveryView::title() { return Text::title; }
QString RecoveryView::recentEmails() { return Text::recentEmails; }
QStringList RecoveryView::infoTexts() { return {Text::info1, Text::info2, Text::info3}; }
QString RecoveryView::lastMinutes() { return Text::lastMinutes; }
QString RecoveryView::summaryToolTip() { return Text::summaryToolTip; }
QString RecoveryView::shortened() { return Text::shortened; }
QString RecoveryView::copyMessageTitle() { return Text::copyMessage; }

void RecoveryView::modelChanged()
{
    // Another entry shown (picked, pruned, the first one arriving): it starts uncopied.
    std::optional<QUuid> now;
    if (const std::optional<RecoveryInbox::Entry> entry = selected()) {
        now = entry->id;
    }
    // Example: entry A is shown and gets pruned; selected() falls back to the first entry B, which
    // differs from A, so the selection is pinned to B and copied goes back to false.
    if (now != m_shownID) {
        m_shownID = now;
        m_selectedID.set(now);
        m_copied.set(false);
    }
    emit changed();
}

std::optional<RecoveryInbox::Entry> RecoveryView::selected() const
{
    const std::vector<RecoveryInbox::Entry>& entries = m_model.recovery().entries();
    if (entries.empty()) {
        return std::nullopt;
    }
    // An id that is no longer in the inbox falls through to the first entry.
    if (const std::optional<QUuid>& id = *m_selectedID) {
        for (const RecoveryInbox::Entry& entry : entries) {
            if (entry.id == *id) {
                return entry;
            }
        }
    }
    return entries.front();
}

std::vector<MailAccount> RecoveryView::enabledAccounts() const
{
    std::vector<MailAccount> enabled;
    for (const MailAccount& account : m_model.accounts()) {
        if (account.enabled) {
            enabled.push_back(account);
        }
    }
    return enabled;
}

bool RecoveryView::checking() const
{
    const QHash<QString, SourceStatus> status = m_model.status();
    for (const MailAccount& account : enabledAccounts()) {
        const auto found = status.constFind(account.sourceKey());
        // An account counts as checking only if it has a status and that status is connecting;
        // accounts with no status entry do not count.
        if (found != status.constEnd() && found->kind() == SourceStatus::Case::connecting) {
            return true;
        }
    }
    return false;
}

QString RecoveryView::monitoringSummary() const
{
    const Defaults& defaults = m_model.defaults();
    const std::size_t count = enabledAccounts().size();
    // Paused wins over everything else. Example: Apple Mail on with 2 accounts gives "Monitoring 2
    // email accounts + Apple Mail", and with 0 accounts it gives "Monitoring Apple Mail"; Apple
    // Mail off with 0 accounts gives "Monitoring 0 email accounts".
    if (!defaults.boolValue(Prefs::Key::receivedCodes)) {
        return Text::paused;
    }
    if (defaults.boolValue(Prefs::Key::appleMailEnabled)) {
        return count == 0 ? Text::appleMail : QStringLiteral("Monitoring ") + Text::accounts(count) +
                                                  QStringLiteral(" + Apple Mail");
    }
    return QStringLiteral("Monitoring ") + Text::accounts(count);
}

QString RecoveryView::checkTitle() const
{
    return checking() ? Text::checking : Text::checkAgain;
}

bool RecoveryView::checkEnabled() const
{
    // The button is off while any account is checking, when no account is enabled, or while
    // monitoring is paused.
    return !checking() && !enabledAccounts().empty() && m_model.defaults().boolValue(Prefs::Key::receivedCodes);
}

RecoveryView::State RecoveryView::state() const
{
    const Defaults& defaults = m_model.defaults();
    // The checks run in a fixed order and the first match wins; noAccounts applies only when Apple
    // Mail is off too.
    if (!defaults.boolValue(Prefs::Key::receivedCodes)) {
        return State::monitoringOff;
    }
    if (!m_model.vaultSession().isUnlocked()) {
        return State::locked;
    }
    if (enabledAccounts().empty() && !defaults.boolValue(Prefs::Key::appleMailEnabled)) {
        return State::noAccounts;
    }
    if (m_model.recovery().entries().empty()) {
        return State::empty;
    }
    return State::list;
}

RecoveryView::Panel RecoveryView::panel() const
{
    switch (state()) {
    case State::monitoringOff:
        return {Text::monitoringOff, std::nullopt, Text::openSettings, true};
    case State::locked: {
        // While an unlock runs, the button reads "Unlocking…" and is disabled; an earlier unlock
        // error replaces the prompt text.
        const bool busy = m_model.vaultSession().isBusy();
        return {m_unlockError->value_or(Text::unlockToView), std::nullopt, busy ? Text::unlocking : Text::unlock,
                !busy};
    }
    case State::noAccounts:
        return {Text::noAccounts, std::nullopt, Text::openSources, true};
    case State::empty: {
        Panel panel{checking() ? Text::checkingInboxes : Text::noRecent, std::nullopt, Text::openSources, true};
        const QHash<QString, SourceStatus> status = m_model.status();
        for (const MailAccount& account : enabledAccounts()) {
            const auto found = status.constFind(account.sourceKey());
            // Only the first enabled account in attention or failed status is shown, in the order
            // the accounts are listed.
            if (found != status.constEnd() && (found->kind() == SourceStatus::Case::attention ||
                                               found->kind() == SourceStatus::Case::failed)) {
                panel.failure = Plain::text(account.label + QStringLiteral(": ") + found->text());
                break;
            }
        }
        return panel;
    }
    case State::list:
        break;
    }
    // The list state has no panel and gets a default Panel.
    return {};
}

std::vector<RecoveryView::Row> RecoveryView::rows() const
{
    // The default QLocale formats each row's time.
    const QLocale locale;
    std::vector<Row> rows;
    for (const RecoveryInbox::Entry& entry : m_model.recovery().entries()) {
        const IncomingMessage& message = entry.message;
        // The sender ID stands in when the sender name is empty.
        const QString sender = message.senderName.isEmpty() ? message.senderID : message.senderName;
        const QString time = TimeOfDay::shortText(message.date, locale);
        rows.push_back({entry.id, Plain::text(sender), Plain::text(message.subject.value_or(Text::emailMessage)),
                        Plain::text(message.sourceLabel) + QStringLiteral(" · ") + time});
    }
    return rows;
}

std::optional<RecoveryView::Detail> RecoveryView::detail() const
{
    const std::optional<RecoveryInbox::Entry> entry = selected();
    if (!entry) {
        return std::nullopt;
    }
    const IncomingMessage& message = entry->message;
    // The text stays exactly as recorded: a selection of it must be found in the mail again. The
    // widget shows it without controls, mapping positions back (RecoveryMessageText).
    return Detail{entry->id,
                  Plain::text(message.subject.value_or(Text::emailMessage)),
                  Plain::text(message.senderID),
                  message.text,
                  entry->truncated,
                  *m_copied ? Text::copied : Text::selectTheCode};
}

void RecoveryView::shown()
{
    // Refreshing first prunes old entries, so the selection made next can only pick an entry that
    // is still present; this pins both ids without resetting the copied flag.
    refresh();
    if (const std::optional<RecoveryInbox::Entry> entry = selected()) {
        m_selectedID.set(entry->id);
        m_shownID = entry->id;
    }
}

void RecoveryView::refresh()
{
    // Pruning runs even while monitoring is off; the account checks run only while it is on.
    m_model.recovery().prune(clock());
    if (!m_model.defaults().boolValue(Prefs::Key::receivedCodes)) {
        return;
    }
    for (const MailAccount& account : enabledAccounts()) {
        m_model.monitor().check(account.sourceKey());
    }
}

void RecoveryView::select(const QUuid& id)
{
    m_selectedID.set(id);
    // Goes through modelChanged, so picking a different entry resets the copied flag and emits
    // changed(); an unknown id falls back to the first entry.
    modelChanged();
}

bool RecoveryView::copy(const QString& text, const QUuid& entryID)
{
    // The model decides whether the copy happens; m_copied follows the result, so a refused copy
    // also clears "Copied".
    const bool done = m_model.copyRecoveryText(text, entryID, clock());
    m_copied.set(done);
    if (!done) {
        m_beep.beep();
    }
    return done;
}

void RecoveryView::copyMessage()
{
    if (const std::optional<RecoveryInbox::Entry> entry = selected()) {
        // Does nothing when the inbox is empty.
        copy(entry->message.fullText(), entry->id);
    }
}

void RecoveryView::pressPanelAction()
{
    switch (state()) {
    case State::monitoringOff:
        openSettings(Tab::monitoring);
        break;
    case State::locked:
        unlock();
        break;
    case State::noAccounts:
    case State::empty:
        openSettings(Tab::sources);
        break;
    case State::list:
        break;
    }
}

void RecoveryView::openSettings(Tab tab)
{
    m_model.defaults().set(Prefs::Key::settingsTab,
                           tab == Tab::monitoring ? QStringLiteral("monitoring") : QStringLiteral("sources"));
    Scenes::open(Scenes::settings);
}

void RecoveryView::unlock()
{
    // A press while an unlock is already running is ignored.
    if (m_model.vaultSession().isBusy()) {
        return;
    }
    // Clearing the old error brings back the prompt text during the new attempt.
    m_unlockError.set(std::nullopt);
    // Finished tasks are dropped, so the list holds only tasks that are still running plus the new
    // one.
    std::erase_if(m_tasks, [](const QCoro::Task<void>& kept) {
        return kept.isReady();
    });
    m_tasks.push_back(unlockTask());
}

QCoro::Task<void> RecoveryView::unlockTask()
{
    // A thrown exception's message becomes the unlock error that the locked panel shows; success
    // stores nothing here.
    try {
        co_await m_model.vaultSession().unlock();
    } catch (const std::exception& failure) {
        m_unlockError.set(QString::fromUtf8(failure.what()));
    }
}
