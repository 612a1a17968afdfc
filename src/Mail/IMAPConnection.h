#pragma once

#include "IMAPAuth.h"
#include "IMAPError.h"
#include "IMAPResponse.h"
#include "MailConnection.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QSslSocket;
class IMAPTestPolicy;

// The application's own IMAP4 client for one account's server, on the main thread.
//
// TLS from the first byte (port 993 normally, no STARTTLS), with the system's trust store and host
// name check; there is no way around a certificate error. Signs in with LOGIN or AUTHENTICATE
// XOAUTH2 (the latter only ever with Google's IMAP host), reads the capabilities, sends tagged
// commands ("C1", "C2", ...) and reads their responses with literals, waits for mail with IDLE.
// It never changes the mailbox (EXAMINE, BODY.PEEK) and never logs out: close() drops the transport.
//
// Calls are made one at a time, each awaited before the next; close() may come at any moment and
// makes a waiting operation fail. Every network wait runs under a watchdog that, when it fires,
// drops the connection; a failure after that is reported as IMAPError::timeout. A closed, timed-out
// or failed object is not used again, and is destroyed only when no operation of it is pending.
//
// Lines (64 KiB), literals (a little over the 262,144 bytes a fetch asks for) and whole responses
// are bounded, and so is all that one command collects before its tagged reply: a few MiB and
// 100,000 responses, and for a fetch one literal and a little more per UID asked for besides. A
// SEARCH line may be as long as its command's budget allows. A server beyond those bounds gets the
// connection dropped with invalidResponse.
class IMAPConnection final : public QObject, public MailConnection {
    Q_OBJECT
public:
    using Auth = IMAPAuth;
    using Response = IMAPResponse;

    // How a connection trusts and signs in. The application only ever uses the default: the
    // system's certificate authorities, Google access tokens for Google's IMAP host alone, real
    // time. Only the test helpers (tests/support/lib/IMAPTestPolicy.h, not part of the application)
    // can make another, to reach a local test server signed by a test authority.
    class Policy {
    public:
        Policy() = default;

    private:
        friend class ::IMAPConnection;
        friend class ::IMAPTestPolicy;

        QList<QSslCertificate> m_caCertificates; // empty: the system's
        QString m_oauthHost;                     // empty: Google's IMAP host
        double m_timeScale = 1.0;                // every time limit is multiplied by it
    };

    // The largest line, literal and response the reader accepts.
    static constexpr qsizetype maxLineBytes = 64 * 1024;
    static constexpr qsizetype maxLiteralBytes = 262'144 + 8 * 1024;
    static constexpr qsizetype maxResponseBytes = 1024 * 1024;
    // What the untagged responses of one command may add up to; a fetch may have one literal and
    // the lines around it more for each UID it asks for.
    static constexpr qsizetype commandBudgetBytes = 4 * 1024 * 1024;
    static constexpr qsizetype commandBudgetResponses = 100'000;
    static constexpr qsizetype fetchBytesPerUid = maxLiteralBytes + 16 * 1024;

    // Nothing is started or sent; a port outside 1 to 65535 is refused by open().
    IMAPConnection(QString host, qint64 port, QObject* parent = nullptr);
    IMAPConnection(QString host, qint64 port, Policy policy, QObject* parent = nullptr);
    ~IMAPConnection() override;

    // Connects, reads the greeting, signs in and reads the capabilities. Refuses, before anything
    // is sent, credentials holding CR, LF or NUL (and for XOAUTH2 the byte 01 that separates its
    // fields), and an access token for any host but Google's.
    QCoro::Task<void> open(QString user, Auth auth);
    void close() override;
    QCoro::Task<std::vector<Response>> command(QString text, double timeout) override;
    // Returns when the server announced new mail (at once, without traffic, when an EXISTS was seen
    // since the last call), or when the renewal after `renewAfter` seconds ended IDLE. A server that
    // answers IDLE with a tagged NO or BAD fails it with IMAPError::idleRejected.
    QCoro::Task<void> idle(double renewAfter) override;

    QSet<QString> capabilities() const override { return m_capabilities; }
    std::optional<qint64> uidValidity() const { return m_uidValidity; }
    void setUidValidity(std::optional<qint64> value) { m_uidValidity = value; }

    // The mailbox operations on INBOX.
    QCoro::Task<std::vector<Response>> openInbox(MailAccount account) override;
    QCoro::Task<std::vector<qint64>> search(QString criteria) override;
    QCoro::Task<std::vector<IncomingMessage>> fetch(std::vector<qint64> uids, MailAccount account) override;

    // The IMAP quoted string: backslash and double quote escaped, the whole in double quotes.
    static QString quote(const QString& text);

    // The number right after the first occurrence of `marker` in `text` (a run of numeric
    // characters read as a decimal integer), or nothing; later occurrences are not looked at.
    static std::optional<qint64> numberAfter(const QString& text, const QString& marker);
    // The same over responses: the first response, in order, that has one.
    static std::optional<qint64> numberAfter(const std::vector<Response>& responses, const QString& marker);

private:
    class Watchdog;
    struct SocketEvent;
    // What the command being read may still receive.
    struct Budget {
        qsizetype bytes = commandBudgetBytes;
        qsizetype responses = commandBudgetResponses;
    };
    // Whether an untagged response is kept for the caller; a dropped one still counts.
    using Keep = std::function<bool(const Response&)>;

    QCoro::Task<void> xoauth2(QString user, QString token);
    QCoro::Task<void> xoauth2Exchange(QString tag);
    QCoro::Task<void> connectTransport();
    QCoro::Task<std::vector<Response>> commandWithin(QString text, double timeout, Budget budget, Keep keep);
    // `command` is the name a rejection carries (IMAPError::commandName).
    QCoro::Task<std::vector<Response>> readUntilTagged(QString tag, QString command, Budget budget, Keep keep);
    QCoro::Task<Response> readResponse();
    QCoro::Task<QByteArray> readLine();
    QCoro::Task<QByteArray> read(qsizetype count);
    QCoro::Task<void> fill();
    void send(const QByteArray& bytes);
    template <typename T> QCoro::Task<T> withTimeout(double seconds, QCoro::Task<T> operation);
    QCoro::Task<void> withTimeout(double seconds, QCoro::Task<void> operation);
    void giveUp();

    QString nextTag();
    void cancelTransport();
    [[noreturn]] void failInvalid();
    void charge(qsizetype bytes);
    qsizetype lineLimit() const;
    [[noreturn]] void failEnded();
    void startRenewal(double after);
    void renew();
    std::chrono::milliseconds duration(double seconds) const;

    const QString m_host;
    const qint64 m_port;
    const Policy m_policy;
    QSslSocket* m_socket;
    QByteArray m_buffer;
    bool m_pendingExists = false;
    std::optional<QString> m_farewell; // the text of the server's last BYE
    std::optional<Budget> m_budget;    // while a command's responses are read
    qint64 m_tag = 0;
    QSet<QString> m_capabilities;
    std::optional<qint64> m_uidValidity;
    bool m_timedOut = false;
    bool m_cancelled = false;
    std::optional<QString> m_socketError;
    std::function<void()> m_wake; // resumes the pending socket wait, if any
    QTimer m_renewal;
    bool m_renewalSentDone = false;
};
