#include "Model/AccountExists.h"
#include "Model/AppModel.h"

#include "Values/Characters.h"
#include "Values/Prefs.h"

#include "System/SecretBuffer.h"
#include "System/Secrets.h"

#include <VarnoletCore/Text.h>

#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace {

// What a copy of the item puts on the clipboard: its code, else its link, else nothing.
QString clipboardText(const CodeItem& item)
{
    if (!item.code.isEmpty()) {
        return item.code;
    }
    return item.link ? QString::fromStdString(item.link->string()) : QString();
}

QSet<QUuid> idsOf(const AppModel::Items& items, const std::function<bool(const CodeItem&)>& which)
{
    QSet<QUuid> ids;
    for (const CodeItem& item : items) {
        if (which(item)) {
            ids.insert(item.id);
        }
    }
    return ids;
}

// Sign-in links come out of mail, which anyone can send: only web links are handed to the desktop.
bool isWebLink(const VarnoletCore::URL& link)
{
    const std::optional<std::string> scheme = link.scheme();
    if (!scheme) {
        return false;
    }
    const std::string lowered = VarnoletCore::Text::lowercased(*scheme);
    return lowered == "https" || lowered == "http";
}

} // namespace

void AppModel::copyToClipboard(const QString& text, const QUuid& id)
{
    m_clipboard.copy(text, id);
}

void AppModel::typeCode(const QString& code)
{
    // Asked by the typer just before it types: the user may have locked, switched typing off or
    // come to one of our own windows since the code arrived.
    m_keyTyper.type(code, [self = QPointer<AppModel>(this)] {
        return self && self->m_keyTyper.trusted() && !self->m_desktop.isActive() &&
               self->m_vaultSession.isUnlocked() && self->isOn(Prefs::Key::autoType);
    });
}

void AppModel::markUsed(const CodeItem& item)
{
    if (m_items.markUsed(item.id)) {
        emit itemsChanged();
        emit changed();
    }
}

void AppModel::copy(const CodeItem& item, const QDateTime& at)
{
    const bool isVault = item.origin == CodeItem::Origin::vault;
    const QLatin1StringView enabling = isVault               ? Prefs::Key::bitwardenEnabled
                                       : item.code.isEmpty() ? Prefs::Key::signInLinks
                                                             : Prefs::Key::receivedCodes;
    if (!m_vaultSession.isUnlocked() || !isOn(enabling)) {
        return;
    }
    CodeItem target = item;
    if (isVault) {
        const std::vector<VarnoletCore::VaultCode> logins = vault();
        const auto login =
            std::find_if(logins.begin(), logins.end(), [&](const VarnoletCore::VaultCode& code) {
                return QString::fromStdString(code.id) == item.sourceKey;
            });
        if (login == logins.end()) {
            return;
        }
        std::optional<CodeItem> fresh = CodeItem::fromVault(*login, at);
        if (!fresh) {
            return;
        }
        target = std::move(*fresh);
        m_search.recordUse(target);
    }
    copyToClipboard(clipboardText(target), target.id);
    // The clipboard changed under the item, which shows it as copied: observers redraw.
    emit changed();
    markUsed(target);
}

void AppModel::copyLink(const CodeItem& item)
{
    if (!m_vaultSession.isUnlocked() || !isOn(Prefs::Key::signInLinks) || !item.link) {
        return;
    }
    copyToClipboard(QString::fromStdString(item.link->string()), item.id);
}

void AppModel::copyMessage(const CodeItem& item)
{
    // Behind the gate like every other copy: a mail's text can hold the code itself.
    if (!m_vaultSession.isUnlocked() || item.origin == CodeItem::Origin::vault) {
        return;
    }
    copyToClipboard(item.snippet, item.id);
}

void AppModel::open(const CodeItem& item, bool leavingMenu)
{
    if (!m_vaultSession.isUnlocked() || !isOn(Prefs::Key::signInLinks) || !item.link ||
        !isWebLink(*item.link)) {
        return;
    }
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(item.link->string()), QUrl::StrictMode);
    if (!url.isValid()) {
        return;
    }
    if (leavingMenu) {
        m_desktop.hideApplication();
    }
    // An item counts as used only once the link really went to a browser.
    if (m_desktop.openURL(url)) {
        markUsed(item);
    }
}

bool AppModel::copyRecoveryText(const QString& text, const QUuid& entryID, const QDateTime& at)
{
    m_recovery.prune(at);
    if (!m_vaultSession.isUnlocked() || !isOn(Prefs::Key::receivedCodes)) {
        return false;
    }
    if (VarnoletCore::Text::trimmed(text.toStdString()).empty()) {
        return false;
    }
    const std::vector<RecoveryInbox::Entry>& entries = m_recovery.entries();
    const auto entry =
        std::find_if(entries.begin(), entries.end(),
                     [&](const RecoveryInbox::Entry& candidate) { return candidate.id == entryID; });
    if (entry == entries.end() || !entry->message.fullText().contains(text)) {
        return false;
    }
    copyToClipboard(text, entryID);
    return true;
}

void AppModel::copyLatest()
{
    const std::optional<CodeItem> item = latestCode();
    if (!item) {
        m_beep.beep();
        return;
    }
    // The item chosen now is the one copied, also when the user first has to unlock.
    unlocked([self = QPointer<AppModel>(this), item = *item] {
        if (!self) {
            return;
        }
        self->copy(item, self->clock());
        if (self->isOn(Prefs::Key::showHUD) && self->m_banner) {
            self->m_banner->show(item.id);
            self->m_banner->hide(copyLatestBannerHide);
        }
    });
}

void AppModel::searchCodes()
{
    if (m_popover) {
        m_popover->open(QString(), searchRetries);
    }
}

bool AppModel::unlocked(Work action)
{
    if (m_vaultSession.isUnlocked()) {
        action();
        return true;
    }
    keep(unlockThen(std::move(action)));
    return false;
}

QCoro::Task<void> AppModel::unlockThen(Work action)
{
    const QPointer<AppModel> self(this);
    try {
        QCoro::Task<void> unlocking = m_vaultSession.unlock();
        co_await unlocking;
    } catch (...) {
        // Refused, cancelled or overtaken by a lock: the action is simply not taken.
        co_return;
    }
    if (self) {
        action();
    }
}

QCoro::Task<void> AppModel::unlock()
{
    const QPointer<AppModel> self(this);
    QCoro::Task<void> unlocking = m_vaultSession.unlock();
    co_await unlocking;
    if (!self || !isOn(Prefs::Key::autoCopy)) {
        co_return;
    }
    // Catches up the automatic copy that a code arriving while locked did not get.
    const std::optional<CodeItem> item = latestCode();
    const QDateTime now = clock();
    if (item && !item->used &&
        item->received.msecsTo(now) < std::chrono::milliseconds(announceWindow).count() &&
        item->expires > now) {
        copy(*item, now);
    }
}

void AppModel::dismiss(const CodeItem& item)
{
    QStringList dismissed = m_defaults.stringList(Prefs::Key::dismissedMessages);
    dismissed.append(item.dismissKey);
    if (dismissed.size() > maxDismissed) {
        dismissed = dismissed.mid(dismissed.size() - maxDismissed);
    }
    m_defaults.set(Prefs::Key::dismissedMessages, dismissed);

    const auto isIt = [&](const CodeItem& shown) {
        return shown.id == item.id;
    };
    m_clipboard.clearIfOurs(idsOf(m_items.items(), isIt));
    removeItems(isIt);
}

void AppModel::ignoreSender(const CodeItem& item)
{
    const QString sender = Characters::lowercased(item.sender);
    if (sender.isEmpty() || m_ignoredSenders.contains(sender)) {
        return;
    }
    m_ignoredSenders.append(sender);
    m_defaults.set(Prefs::Key::ignoredSenders, m_ignoredSenders);
    emit ignoredSendersChanged();
    emit changed();

    const auto fromSender = [&](const CodeItem& shown) {
        return Characters::lowercased(shown.sender) == sender;
    };
    m_clipboard.clearIfOurs(idsOf(m_items.items(), fromSender));
    removeItems(fromSender);
    m_recovery.removeSender(sender);
}

void AppModel::stopIgnoring(const QString& senderID)
{
    m_ignoredSenders.removeAll(senderID);
    m_defaults.set(Prefs::Key::ignoredSenders, m_ignoredSenders);
    emit ignoredSendersChanged();
    emit changed();
    restartSources();
}

void AppModel::clearHistory()
{
    // A message still being read was delivered before this clear: it is not taken when it lands.
    ++m_clearGeneration;
    m_clipboard.clearIfOurs(idsOf(m_items.items(), [](const CodeItem&) { return true; }));
    setItems({});
    m_recovery.removeAll();
    m_defaults.set(Prefs::Key::historyClearedAt, clock().toMSecsSinceEpoch() / 1000.0);
}

std::optional<CodeItem> AppModel::filtered(const CodeItem& item) const
{
    CodeItem result = item;
    if (!isOn(Prefs::Key::receivedCodes)) {
        result.code.clear();
    }
    if (!isOn(Prefs::Key::signInLinks)) {
        result.link.reset();
    }
    if (result.code.isEmpty() && !result.link) {
        return std::nullopt;
    }
    return result;
}

void AppModel::setMonitoring(const QString& key, bool enabled)
{
    if (m_defaults.boolValue(key) == enabled) {
        return;
    }
    m_defaults.set(key, enabled);
    emit changed();
    if (key == Prefs::Key::receivedCodes && !enabled) {
        m_recovery.removeAll();
    }
    if (key == Prefs::Key::bitwardenEnabled) {
        m_vaultSession.lock();
        return;
    }

    const Items old = m_items.items();
    Items kept;
    for (const CodeItem& item : old) {
        if (std::optional<CodeItem> left = filtered(item)) {
            kept.push_back(std::move(*left));
        }
    }
    setItems(kept);
    // Removed items, and items whose code or link was blanked, may not stay on the clipboard.
    m_clipboard.clearIfOurs(idsOf(
        old, [&](const CodeItem& item) { return std::find(kept.begin(), kept.end(), item) == kept.end(); }));
    restartSources();
}

void AppModel::restartAppleMail()
{
    QSet<QString> keys;
    for (const MailAccount& account : m_accounts) {
        if (account.enabled) {
            keys.insert(account.sourceKey());
        }
    }
    if (isOn(Prefs::Key::appleMailEnabled)) {
        keys.insert(QStringLiteral("applemail"));
    }
    m_recovery.retainSources(keys);
    m_monitor.restartAppleMail();
}

void AppModel::save(const MailAccount& account)
{
    put(account, false);
}

bool AppModel::put(const MailAccount& account, bool refuseHeldKey)
{
    std::optional<QString> oldKey;
    for (const MailAccount& stored : MailAccount::load(m_defaults)) {
        if (stored.id == account.id && stored.credentialKey() != account.credentialKey()) {
            oldKey = stored.credentialKey();
        }
    }
    // Applied to the list as the file holds it when written: an account another process listed
    // meanwhile stays, and so does the refusal of a key another account took meanwhile.
    changeAccounts([account, refuseHeldKey](std::vector<MailAccount> list) {
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const MailAccount& stored) { return stored.id == account.id; });
        const bool moves = same == list.end() || same->credentialKey() != account.credentialKey();
        const bool held = std::any_of(list.begin(), list.end(), [&](const MailAccount& stored) {
            return stored.id != account.id && stored.credentialKey() == account.credentialKey();
        });
        if (refuseHeldKey && moves && held) {
            return list;
        }
        if (same != list.end()) {
            *same = account;
        } else {
            list.push_back(account);
        }
        return list;
    });
    const std::vector<MailAccount>& now = m_accounts;
    const bool listed = std::find(now.begin(), now.end(), account) != now.end();
    // The old password was typed for the old server and is not carried over; kept, it would stay in
    // the keyring with nothing referring to it.
    if (listed && oldKey) {
        keep(removeUnused(*oldKey));
    }
    return listed;
}

void AppModel::changeAccounts(MailAccount::ListChange change)
{
    MailAccount::update(m_defaults, std::move(change));
    takeAccounts(MailAccount::load(m_defaults));
}

std::optional<MailAccount> AppModel::holder(const QString& credentialKey, const QUuid& except) const
{
    for (const MailAccount& account : MailAccount::load(m_defaults)) {
        if (account.id != except && account.credentialKey() == credentialKey) {
            return account;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> AppModel::removeUnused(QString credentialKey)
{
    const QPointer<AppModel> self(this);
    // A list of its own: a range-for over an initializer list does not survive a suspension here.
    const QStringList keys{credentialKey, credentialKey + MailAccount::googleSuffix};
    for (const QString& key : keys) {
        if (!self || holder(credentialKey, QUuid())) {
            co_return;
        }
        try {
            QCoro::Task<void> removing = m_credentials.remove(key);
            co_await removing;
        } catch (const Secrets::Failure&) {
            // The save this follows stands; a later Remove of an account on that key tries again.
        }
    }
}

QCoro::Task<void> AppModel::saveAccount(MailAccount account, std::optional<AccountSecret> secret)
{
    const QPointer<AppModel> self(this);
    if (const std::optional<MailAccount> other = holder(account.credentialKey(), account.id)) {
        throw AccountExists(other->user, other->host);
    }
    // The secret is the caller's copy, handed over: zeroed however this ends.
    const auto zero = qScopeGuard([&secret] {
        if (secret) {
            SecretBuffer::wipe(secret->value);
        }
    });
    // What the key held before the secret went in: put back if the account does not get listed,
    // since the key may be another account's by then.
    std::optional<Credentials::Replaced> replaced;
    if (secret) {
        QString key = account.credentialKey();
        if (secret->kind == AccountSecret::Kind::googleToken) {
            key += MailAccount::googleSuffix;
        }
        QCoro::Task<Credentials::Replaced> storing = m_credentials.replace(secret->value, key);
        replaced = co_await storing;
        if (!self) {
            co_return;
        }
    }
    // Checked again as the account goes into the list: another one with its user and host may have
    // been listed while the keyring was written (by another process, such as --import-env).
    if (!put(account, true)) {
        if (replaced) {
            QCoro::Task<void> puttingBack = m_credentials.putBack(*replaced, secret->value);
            co_await puttingBack;
            if (!self) {
                co_return;
            }
        }
        if (const std::optional<MailAccount> other = holder(account.credentialKey(), account.id)) {
            throw AccountExists(other->user, other->host);
        }
    }
}

QCoro::Task<void> AppModel::storeGoogleToken(MailAccount account, QString refreshToken)
{
    const auto zero = qScopeGuard([&refreshToken] { SecretBuffer::wipe(refreshToken); });
    if (const std::optional<MailAccount> other = holder(account.credentialKey(), account.id)) {
        throw AccountExists(other->user, other->host);
    }
    QCoro::Task<void> storing =
        m_credentials.set(refreshToken, account.credentialKey() + MailAccount::googleSuffix);
    co_await storing;
}

void AppModel::discardSecret(QString key)
{
    keep(dropSecret(std::move(key)));
}

QCoro::Task<void> AppModel::dropSecret(QString key)
{
    const bool token = key.endsWith(MailAccount::googleSuffix);
    const QString credentialKey = token ? key.chopped(MailAccount::googleSuffix.size()) : key;
    for (const MailAccount& account : MailAccount::load(m_defaults)) {
        if (account.credentialKey() == credentialKey && (!token || account.googleSignIn == true)) {
            co_return; // a saved account signs in with it
        }
    }
    try {
        QCoro::Task<void> removing = m_credentials.remove(key);
        co_await removing;
    } catch (const Secrets::Failure&) {
        // Nothing to show it to: the sheet that stored it is closing.
    }
}

QCoro::Task<void> AppModel::remove(MailAccount account)
{
    const QPointer<AppModel> self(this);
    // The secrets are those of the account as stored, not of a copy an editor changed since; and
    // items another listed account uses under the same key stay, or that account loses them.
    for (const MailAccount& stored : MailAccount::load(m_defaults)) {
        if (stored.id == account.id) {
            account = stored;
            break;
        }
    }
    const QString key = account.credentialKey();
    QStringList secrets;
    if (!holder(key, account.id)) {
        secrets << key << key + MailAccount::googleSuffix;
    }
    for (const QString& secret : secrets) {
        // A failure ends the removal with the account still listed, so the user can try again
        // rather than lose sight of a password left behind.
        QCoro::Task<void> removing = m_credentials.remove(secret);
        co_await removing;
        if (!self) {
            co_return;
        }
    }
    changeAccounts([id = account.id](std::vector<MailAccount> list) {
        std::erase_if(list, [&](const MailAccount& stored) { return stored.id == id; });
        return list;
    });
}

QCoro::Task<int> AppModel::importEnv(QString path)
{
    const QPointer<AppModel> self(this);
    const std::vector<MailAccount> before = MailAccount::load(m_defaults);
    QCoro::Task<EnvImport::Imported> importing = m_credentials.importEnv(std::move(path), before);
    const EnvImport::Imported imported = co_await importing;
    if (!self) {
        co_return imported.count;
    }
    // The list may have changed during the import (an account switched off, one added elsewhere):
    // only the accounts the import made are added to it as it is when written.
    // The accounts it made: those of its list that `before` holds neither by id nor by key.
    std::vector<MailAccount> added = MailAccount::withAdded(before, imported.accounts);
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(before.size()));
    changeAccounts([added](std::vector<MailAccount> list) { return MailAccount::withAdded(std::move(list), added); });
    co_return imported.count;
}

QCoro::Task<void> AppModel::saveVault(VaultSession::Codes codes)
{
    QSet<QUuid> previous;
    for (const CodeItem& item : vaultItems()) {
        previous.insert(item.id);
    }
    const QPointer<AppModel> self(this);
    QCoro::Task<void> replacing = m_vaultSession.replace(std::move(codes));
    co_await replacing;
    if (self) {
        m_clipboard.clearIfOurs(previous);
    }
}

QCoro::Task<void> AppModel::removeVault()
{
    const QPointer<AppModel> self(this);
    QCoro::Task<void> unlocking = m_vaultSession.unlock();
    co_await unlocking;
    if (!self) {
        co_return;
    }
    if (!m_vaultSession.isUnlocked()) {
        throw VaultSession::Failure::locked();
    }
    QCoro::Task<void> erasing = m_vaultSession.erase();
    co_await erasing;
    if (self) {
        m_vaultSession.lock();
    }
}

void AppModel::openSource(const CodeItem& item)
{
    switch (item.origin) {
    case CodeItem::Origin::test:
    case CodeItem::Origin::vault:
        return;
    case CodeItem::Origin::mail:
        m_desktop.openMailApp();
        return;
    case CodeItem::Origin::messages: {
        // The characters a URL path may hold stay as they are ("+" of a phone number among them).
        const QByteArray sender = QUrl::toPercentEncoding(item.sender, QByteArrayLiteral("!$&'()*+,;=:@/"));
        const QUrl url = QUrl::fromEncoded(QByteArrayLiteral("sms:") + sender, QUrl::StrictMode);
        if (url.isValid()) {
            m_desktop.openURL(url);
        }
        return;
    }
    }
}

void AppModel::showTestCode()
{
    IncomingMessage message;
    message.text =
        QStringLiteral("Your Varnolet code is %1.").arg(QRandomGenerator::global()->bounded(100000, 1000000));
    message.sourceKey = QStringLiteral("test");
    message.sourceLabel = QStringLiteral("Test");
    message.date = clock();
    ingest(message);
}
