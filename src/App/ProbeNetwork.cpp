// The probes that talk to servers: the IMAP accounts and Google's sign-in machinery.

#include "Probe.h"

#include "Mail/GoogleOAuth.h"
#include "Mail/IMAPConnection.h"
#include "Mail/MailAccount.h"
#include "Mail/MailWatcher.h"
#include "Messages/MessagesStore.h"
#include "System/RegularFile.h"
#include "Values/Characters.h"
#include "Values/Defaults.h"
#include "Values/DisplayText.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace Probe {

namespace {

using namespace std::chrono_literals;

constexpr qint64 kSearchDays = 60;
constexpr std::size_t kFetchedMails = 400;
constexpr int kCodeWidth = 10;
constexpr int kServiceWidth = 22;

// Values Google must refuse: a refresh token and an access token of no client, for an address
// nobody can own (consumer addresses have at least six characters before the "@").
const QString kBogusRefreshToken = QStringLiteral("varnolet-probe-invalid-refresh-token");
const QString kBogusAccessToken = QStringLiteral("ya29.varnolet-probe-invalid-access-token");
const QString kDummyAddress = QStringLiteral("probe@gmail.com");
const QString kRedirectState = QStringLiteral("probe");

// A connection is destroyed only once none of its operations is pending, which holds here: every
// operation was awaited before close().
struct Closing {
    void operator()(IMAPConnection* connection) const
    {
        connection->close();
        connection->deleteLater();
    }
};
using Connection = std::unique_ptr<IMAPConnection, Closing>;

QCoro::Task<void> probeAccount(MailAccount account, Print print)
{
    const QString prefix = DisplayText::cleaned(account.label) + QStringLiteral(": ");
    Connection connection(new IMAPConnection(account.host, account.port));
    try {
        co_await connection->openInbox(account);
        const QDateTime since = QDateTime::currentDateTime().addSecs(-kSearchDays * 86'400);
        const std::vector<qint64> uids =
            co_await connection->search(QStringLiteral("SINCE ") + MailWatcher::imapDay(since));
        print(prefix + QStringLiteral("signed in (IDLE ") +
              (connection->capabilities().contains(QStringLiteral("IDLE")) ? QStringLiteral("yes")
                                                                           : QStringLiteral("no")) +
              QStringLiteral("), ") + QString::number(uids.size()) +
              QStringLiteral(" mails in 60 days; newest 400 read:"));

        const std::vector<qint64> newest(
            uids.size() > kFetchedMails ? uids.end() - std::ptrdiff_t(kFetchedMails) : uids.begin(),
            uids.end());
        const std::vector<IncomingMessage> mails = co_await connection->fetch(newest, account);
        for (const IncomingMessage& mail : mails) {
            const MailFindings found = findings(mail);
            const QString subject = mail.subject.value_or(QString());
            if (!found.code && linkText(found.link).isEmpty() && !looksLikeVerification(subject)) {
                continue;
            }
            print(QStringLiteral("  ") + shownDate(mail.date, false) + QStringLiteral("  ") +
                  padded(maskedCode(found.code), kCodeWidth) + QStringLiteral("  ") +
                  padded(Characters::prefix(found.service, kServiceWidth), kServiceWidth) +
                  QStringLiteral("  ") + blotted(subject) + linkText(found.link));
        }
    } catch (...) {
        print(prefix + failureMessage(std::current_exception()));
    }
}

// The redirect listener's answer, or nothing when it failed.
QCoro::Task<std::optional<QString>> redirectCode()
{
    try {
        co_return co_await GoogleOAuth::waitForRedirect(kRedirectState);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<void> sources(Print print)
{
    // Opened to be sure: a FIFO or a device at the path passes an access check.
    const bool readable = RegularFile::open(MessagesStore::dbPath()).isOpen();
    print(readable ? QStringLiteral("Messages: chat.db readable")
                   : QStringLiteral("Messages: chat.db not readable"));

    const std::vector<MailAccount> accounts = MailAccount::load();
    // Settings that cannot be read list no accounts: that is no empty list, and the report says so.
    if (const std::optional<QString> failure = Defaults::standard().readFailure()) {
        print(QStringLiteral("Mail accounts: ") + *failure);
    }
    for (const MailAccount& account : accounts) {
        if (!account.enabled) {
            continue;
        }
        const bool signedIn = co_await account.hasCredential();
        if (!signedIn) {
            print(DisplayText::cleaned(account.label) + QStringLiteral(": not signed in"));
            continue;
        }
        co_await probeAccount(account, print);
    }
}

QCoro::Task<void> google(Print print)
{
    const bool configured = co_await GoogleOAuth::isConfigured();
    print(QStringLiteral("OAuth client imported: ") + (configured ? QStringLiteral("true") : QStringLiteral("false")));

    try {
        co_await GoogleOAuth::accessToken(kBogusRefreshToken);
    } catch (...) {
        print(QStringLiteral("Token endpoint with a bogus refresh token: ") +
              failureMessage(std::current_exception()));
    }

    QCoro::Task<std::optional<QString>> redirect = redirectCode();
    co_await QCoro::sleepFor(300ms);
    {
        QNetworkAccessManager network;
        // Straight to the loopback listener, never through a proxy of the environment.
        network.setProxy(QNetworkProxy::NoProxy);
        QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(GoogleOAuth::port));
        url.setQuery(QStringLiteral("code=probe-code&state=") + kRedirectState);
        QNetworkRequest request(url);
        request.setTransferTimeout(10'000);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await qCoro(reply.get()).waitForFinished();
    }
    const std::optional<QString> code = co_await std::move(redirect);
    print(QStringLiteral("Redirect listener received: ") +
          DisplayText::cleaned(code.value_or(QStringLiteral("nothing"))));

    Connection connection(new IMAPConnection(MailAccount::googleIMAPHost, 993));
    try {
        co_await connection->open(kDummyAddress, IMAPAuth::oauth(kBogusAccessToken));
    } catch (...) {
        print(QStringLiteral("Gmail XOAUTH2 with a bad token: ") + failureMessage(std::current_exception()));
    }
}

} // namespace Probe
