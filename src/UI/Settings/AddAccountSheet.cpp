/*
 * Supplies the add-account chooser's fixed provider rows and its state: the new accounts each row,
 * the app-password path and a Google sign-in produce, and the sign-in's progress (signing in, busy
 * after the token, last error). A sign-in runs beginSignIn, then tokenArrived, then signInSaved,
 * signInFailed or signInCancelled.
 */
#include "UI/Settings/AddAccountSheet.h"

#include <utility>

const std::vector<AddAccountSheet::Provider>& AddAccountSheet::others()
{
    // Built once on first call; the Other row's empty label and host leave both for the editor to
    // fill.
    static const std::vector<Provider> providers{
        {QStringLiteral("iCloud Mail"), QStringLiteral("iCloud"),
         QStringLiteral("With an app-specific password from account.apple.com"), QStringLiteral("imap.mail.me.com"),
         QStringLiteral("icloud.fill"), Theme::Fixed::blue},
        {QStringLiteral("Yahoo Mail"), QStringLiteral("Yahoo"),
         QStringLiteral("With an app password from Yahoo account security"), QStringLiteral("imap.mail.yahoo.com"),
         QStringLiteral("y.circle.fill"), Theme::Fixed::purple},
        {QStringLiteral("Other IMAP Account"), QString(), QStringLiteral("Any server, with a password"), QString(),
         QStringLiteral("envelope.fill"), Theme::Fixed::gray},
    };
    return providers;
}

AddAccountSheet::AddAccountSheet(Start start, bool googleConfigured)
    : m_start(std::move(start)), m_googleConfigured(googleConfigured)
{
    // A start carrying an address opens the Google row with that address filled in.
    if (m_start.googleEmail) {
        m_googleEmail = *m_start.googleEmail;
        m_googleOpen = true;
    }
}

QString AddAccountSheet::googleDetail() const
{
    return m_googleConfigured ? Text::googleSignInDetail() : Text::googleAppPasswordDetail();
}

bool AddAccountSheet::signInEnabled() const
{
    // Looks for "@" in the text as typed; beginSignIn trims before its own check.
    return m_googleConfigured && !m_signingIn && m_googleEmail.contains(u'@');
}

MailAccount AddAccountSheet::account(const Provider& provider)
{
    MailAccount account;
    account.id = QUuid::createUuid();
    account.label = provider.label;
    account.host = provider.host;
    account.port = 993;
    account.enabled = true;
    return account;
}

MailAccount AddAccountSheet::appPasswordAccount() const
{
    MailAccount account;
    account.id = QUuid::createUuid();
    account.label = QStringLiteral("Gmail");
    account.host = MailAccount::googleIMAPHost;
    account.port = 993;
    account.user = m_googleEmail;
    account.enabled = true;
    return account;
}

std::optional<QString> AddAccountSheet::beginSignIn()
{
    qsizetype begin = 0;
    qsizetype end = m_googleEmail.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(m_googleEmail[begin]))
        ++begin;
    while (end > begin && blank(m_googleEmail[end - 1]))
        --end;
    const QString address = m_googleEmail.mid(begin, end - begin).toLower();
    // A refused start leaves the previous error in place.
    if (!address.contains(u'@') || m_signingIn || !m_googleConfigured)
        return std::nullopt;
    m_signingIn = true;
    m_error.reset();
    return address;
}

void AddAccountSheet::signInFailed(QString error)
{
    // A failure after the token arrived also ends the busy state, so Cancel works again.
    m_busy = false;
    m_signingIn = false;
    m_error = std::move(error);
}

void AddAccountSheet::signInCancelled()
{
    m_signingIn = false;
}

MailAccount AddAccountSheet::signedInAccount(const std::vector<MailAccount>& accounts, const QString& address)
{
    MailAccount account;
    bool found = false;
    for (const MailAccount& candidate : accounts) {
        // The address is already lower-cased by beginSignIn; the first listed account with that
        // address wins whatever its host, and its host is then replaced.
        if (candidate.user.toLower() == address) {
            account = candidate;
            found = true;
            break;
        }
    }
    if (!found) {
        account.id = QUuid::createUuid();
        account.label = MailAccount::guess(address).label;
        account.port = 993;
        account.user = address;
        account.enabled = true;
    }
    account.host = MailAccount::googleIMAPHost;
    account.googleSignIn = true;
    return account;
}
