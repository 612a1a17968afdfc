/*
 * Holds an account being edited and decides what the editor shows and allows; saving, removal,
 * Google sign-in and credential storage report back through the succeeded and failed calls. Each
 * begin call checks its enabled rule, sets the busy state and returns what its caller needs, and
 * the matching result call clears busy. Saved-credential answers compare the current credential
 * key with the one it had when opened, so changing the fields behind that key makes earlier saved
 * secrets count as not saved. Tokens stored during editing are tracked so tokensToDiscard can
 * return the ones no save kept.
 */
#include "UI/Settings/AccountEditor.h"

#include <algorithm>
#include <utility>

namespace {

// This is an exact host match ignoring case, stricter than isGmailServer's substring test.
bool isGoogleHost(const QString& host)
{
    return host.compare(MailAccount::googleIMAPHost, Qt::CaseInsensitive) == 0;
}

} // namespace

AccountEditor::AccountEditor(MailAccount account, bool isNew, Known known)
    : m_account(std::move(account)), m_isNew(isNew), m_known(known), m_openedKey(m_account.credentialKey())
{
}

bool AccountEditor::isGmailServer() const
{
    return m_account.host.toLower().contains(QStringLiteral("gmail"));
}

bool AccountEditor::passwordSaved() const
{
    return m_known.passwordSaved && m_account.credentialKey() == m_openedKey;
}

bool AccountEditor::tokenSaved() const
{
    // After a sign-in in this editor, the token counts only while the host is still Google's and
    // the user still matches the signed-in one, ignoring case.
    if (m_tokenStoredHere)
        return isGoogleHost(m_account.host) && m_account.user.compare(m_signInUser, Qt::CaseInsensitive) == 0;
    return m_known.tokenSaved && m_account.credentialKey() == m_openedKey;
}

bool AccountEditor::signedInWithGoogle() const
{
    return m_account.googleSignIn == true && tokenSaved();
}

AccountEditor::GoogleRow AccountEditor::googleRow() const
{
    // The row hides on a non-Gmail host, or when sign-in is not configured and the account is not
    // signed in. An existing sign-in still shows without configuration.
    if (!isGmailServer() || !(m_known.googleConfigured || signedInWithGoogle()))
        return GoogleRow::hidden;
    if (signedInWithGoogle())
        return GoogleRow::signedIn;
    if (m_signingIn)
        return GoogleRow::signingIn;
    return GoogleRow::signInButton;
}

bool AccountEditor::signInEnabled() const
{
    return m_known.googleConfigured && !m_account.user.isEmpty() && !m_signingIn;
}

bool AccountEditor::showsPassword() const
{
    return !signedInWithGoogle();
}

QString AccountEditor::passwordPrompt() const
{
    return passwordSaved() ? Text::passwordSaved() : Text::passwordRequired();
}

bool AccountEditor::showsHelp() const
{
    return showsPassword() && isGmailServer();
}

bool AccountEditor::saveEnabled() const
{
    return !m_signingIn && !isBusy() && !m_account.user.isEmpty() && !m_account.host.isEmpty() &&
           m_account.port >= minimumPort && m_account.port <= maximumPort;
}

std::optional<QString> AccountEditor::saveHint() const
{
    if (m_account.port < minimumPort || m_account.port > maximumPort)
        return Text::portRange();
    return std::nullopt;
}

void AccountEditor::submitEmail()
{
    // The host is filled from the email only when it is empty; a host already typed is kept.
    if (m_account.host.isEmpty() && !m_signingIn)
        m_account.host = MailAccount::guess(m_account.user).host;
}

std::optional<AccountEditor::SavePlan> AccountEditor::beginSave()
{
    if (!saveEnabled())
        return std::nullopt;
    m_error.reset();
    if (m_account.label.isEmpty())
        m_account.label = MailAccount::guess(m_account.user).label;
    // googleSignIn is dropped for any host other than Google's IMAP host.
    if (!isGoogleHost(m_account.host))
        m_account.googleSignIn.reset();
    SavePlan plan{m_account, std::nullopt, std::nullopt};
    if (!m_password.isEmpty())
        plan.password = m_password.copy();
    // The token key is noted even when no token was stored under it, so tokensToDiscard spares it
    // once this save succeeds.
    m_savingTokenKey = m_account.credentialKey() + MailAccount::googleSuffix;
    if (std::find(m_storedTokens.begin(), m_storedTokens.end(), *m_savingTokenKey) != m_storedTokens.end())
        plan.storedToken = m_savingTokenKey;
    m_busy = Busy::saving;
    return plan;
}

void AccountEditor::saveFailed(QString error)
{
    m_busy = Busy::none;
    m_savingTokenKey.reset();
    m_error = std::move(error);
}

void AccountEditor::saveSucceeded()
{
    m_busy = Busy::none;
    // On success the in-flight key becomes the saved one, and no save remains in flight.
    m_savedTokenKey = std::exchange(m_savingTokenKey, std::nullopt);
}

bool AccountEditor::beginRemove()
{
    if (isBusy() || m_isNew)
        return false;
    m_error.reset();
    m_busy = Busy::removing;
    return true;
}

void AccountEditor::removeFailed(QString error)
{
    m_busy = Busy::none;
    m_error = std::move(error);
}

void AccountEditor::removeSucceeded()
{
    m_busy = Busy::none;
}

std::optional<QString> AccountEditor::beginSignIn()
{
    if (!signInEnabled())
        return std::nullopt;
    m_signingIn = true;
    m_signInUser = m_account.user;
    m_error.reset();
    return m_account.user;
}

MailAccount AccountEditor::signInAccount() const
{
    MailAccount account = m_account;
    account.user = m_signInUser;
    account.host = MailAccount::googleIMAPHost;
    return account;
}

void AccountEditor::tokenArrived()
{
    m_busy = Busy::storingToken;
}

void AccountEditor::signInSucceeded()
{
    m_busy = Busy::none;
    // The key is built from the signed-in user on Google's host, not from whatever the fields hold
    // then.
    m_storedTokens.push_back(signInAccount().credentialKey() + MailAccount::googleSuffix);
    m_signingIn = false;
    m_account.user = m_signInUser;
    m_account.host = MailAccount::googleIMAPHost;
    m_account.googleSignIn = true;
    m_tokenStoredHere = true;
}

void AccountEditor::signInFailed(QString error)
{
    m_busy = Busy::none;
    m_signingIn = false;
    m_error = std::move(error);
}

void AccountEditor::signInCancelled()
{
    m_signingIn = false;
}

void AccountEditor::signedOut()
{
    std::erase(m_storedTokens, m_account.credentialKey() + MailAccount::googleSuffix);
    m_account.googleSignIn.reset();
    m_tokenStoredHere = false;
    m_known.tokenSaved = false;
}

void AccountEditor::passwordStored()
{
    const QString key = m_account.credentialKey();
    if (key != m_openedKey)
        m_known.tokenSaved = false; // the token known at open was under the old key
    m_openedKey = key;
    m_known.passwordSaved = true;
}

std::vector<QString> AccountEditor::tokensToDiscard()
{
    // Takes all tracked tokens and leaves none, then removes the keys of the last successful save
    // and of the one in flight. The rest is returned sorted, without duplicates: tracked {b, a, b}
    // with saved a gives {b}.
    std::vector<QString> keys = std::exchange(m_storedTokens, {});
    for (const std::optional<QString>& kept : {m_savedTokenKey, m_savingTokenKey}) {
        if (kept)
            std::erase(keys, *kept);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void AccountEditor::clearSecrets()
{
    m_password.clear();
}
