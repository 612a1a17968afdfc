#include "GoogleOAuth.h"

#include "System/Once.h"
#include "System/Secrets.h"

#include <VarnoletCore/SHA256.h>
#include <VarnoletCore/URL.h>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace GoogleOAuth {

namespace {

// The unreserved characters of RFC 3986, which PKCE verifiers and our states are drawn from.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr quint32 kAlphabetSize = sizeof(kAlphabet) - 1;
constexpr int kVerifierLength = 64;
constexpr int kStateLength = 24;

// Full mail access: what IMAP's XOAUTH2 sign-in needs.
const QString kScope = QStringLiteral("https://mail.google.com/");

// A request line longer than this is not waited for: what came is taken as the request.
constexpr qint64 kMaxRequestBytes = 65'536;
// After the wait has ended, a connection still sending its request line gets this long.
constexpr std::chrono::seconds kLingerAfterEnd{5};
// Anything on this machine can connect to the port: at most this many connections are held open at
// once (a new one closes the oldest), so a local flood cannot pile up sockets for the whole wait.
constexpr std::size_t kMaxOpenConnections = 16;

constexpr std::chrono::seconds kReuseMargin{60};
constexpr double kDefaultLifetime = 3600;
// Longer lifetimes than this are taken as this (an answer cannot push the expiry out of range).
constexpr double kLongestLifetime = 366.0 * 24 * 3600;

const QString kSignedIn = QStringLiteral("Signed in. You can close this tab and return to Varnolet.");
const QString kNotCompleted = QStringLiteral("Sign-in was not completed. You can close this tab.");
// For a redirect of another sign-in (an older tab, or a request that did not come from Google).
const QString kOutOfDate =
    QStringLiteral("This sign-in link is out of date. The sign-in goes on in the latest browser window.");

// The error codes an authorization server may send back (RFC 6749, 4.1.2.1). Only these are named
// to the user: the redirect's text comes from whoever sent the request.
bool isAuthorizationError(const QString& error)
{
    static const QStringList known = {
        QStringLiteral("invalid_request"),         QStringLiteral("unauthorized_client"),
        QStringLiteral("access_denied"),           QStringLiteral("unsupported_response_type"),
        QStringLiteral("invalid_scope"),           QStringLiteral("server_error"),
        QStringLiteral("temporarily_unavailable"),
    };
    return known.contains(error);
}

using Fields = std::vector<std::pair<QString, QString>>;

struct Client {
    QString id;
    QString secret;
};

// The OAuth client, read afresh (off the main thread); an absent or unreadable item means there is
// none.
QCoro::Task<std::optional<Client>> readClient()
{
    try {
        std::optional<QString> id = co_await Secrets::read(QString(Secrets::Key::googleClientId));
        if (!id) {
            co_return std::nullopt;
        }
        std::optional<QString> secret = co_await Secrets::read(QString(Secrets::Key::googleClientSecret));
        if (!secret) {
            co_return std::nullopt;
        }
        co_return Client{std::move(*id), std::move(*secret)};
    } catch (const Secrets::Failure&) {
        co_return std::nullopt;
    }
}

// `length` characters drawn uniformly from the alphabet with the system's random source; draws in
// the incomplete last round of 66 are thrown away, so no character is favoured.
QString randomString(int length)
{
    constexpr quint64 limit = (quint64(1) << 32) - ((quint64(1) << 32) % kAlphabetSize);
    QRandomGenerator* random = QRandomGenerator::system();
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        const quint32 draw = random->generate();
        if (draw < limit) {
            text.append(QLatin1Char(kAlphabet[draw % kAlphabetSize]));
        }
    }
    return text;
}

QString codeChallenge(const QString& verifier)
{
    return QString::fromStdString(VarnoletCore::SHA256::base64url(verifier.toStdString()));
}

// A value for a query or a form: UTF-8, every byte percent-encoded except letters, digits and what
// RFC 3986 allows in a query besides "&", "=" and "+".
QByteArray encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,;:@/?"));
}

QByteArray joined(const Fields& fields)
{
    QByteArray text;
    for (const auto& [name, value] : fields) {
        if (!text.isEmpty()) {
            text.append('&');
        }
        text.append(name.toUtf8()).append('=').append(encoded(value));
    }
    return text;
}

// The address the browser comes back to: the loopback address itself, not a name that might
// resolve to ::1, where nothing listens.
QString redirectUri(quint16 listenerPort)
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(listenerPort);
}

QUrl authorizationUrl(const Environment& environment, const Client& client, const QString& redirect,
                      const QString& email, const QString& state, const QString& challenge)
{
    const Fields query = {
        {QStringLiteral("client_id"), client.id},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), kScope},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("login_hint"), email},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    return QUrl::fromEncoded(environment.authorizationEndpoint().toUtf8() + '?' + joined(query),
                             QUrl::StrictMode);
}

// The page the browser shows after the redirect: a fixed sentence, nothing of what came with it.
QByteArray page(const QString& message)
{
    const QByteArray body = QByteArrayLiteral("<!doctype html><meta charset=utf-8><title>Varnolet</title>"
                                              "<body style=\"font:15px -apple-system;padding:48px\">") +
                            message.toUtf8() + QByteArrayLiteral("</body>");
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n"
                             "Content-Length: ") +
           QByteArray::number(body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
}

const QByteArray kNotFound = QByteArrayLiteral("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

// What one request to the listener carries. Items without "=" count as absent.
struct RedirectRequest {
    std::optional<QString> code;
    std::optional<QString> error;
    std::optional<QString> state;
};

// Reads the target of the request line (its second word; "/" when it has fewer) as a path with a
// query. Names and values are percent-decoded; a plus sign stays a plus sign.
RedirectRequest parseRequest(const QByteArray& received)
{
    const qsizetype end = received.indexOf('\n');
    QString line = QString::fromUtf8(end < 0 ? received : received.left(end));
    if (line.endsWith(u'\r')) {
        line.chop(1);
    }
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const QString target = words.size() >= 2 ? words.at(1) : QStringLiteral("/");

    RedirectRequest request;
    const std::optional<VarnoletCore::URL> url = VarnoletCore::URL::parse(target.toStdString());
    if (!url) {
        return request;
    }
    for (const VarnoletCore::URL::QueryItem& item : url->queryItems()) {
        std::optional<QString>* slot = item.name == "code"    ? &request.code
                                       : item.name == "error" ? &request.error
                                       : item.name == "state" ? &request.state
                                                              : nullptr;
        if (slot && !*slot && item.value) {
            *slot = QString::fromStdString(*item.value);
        }
    }
    return request;
}

class RedirectConnection;

// How one wait for the redirect ends, shared by everything that may end it: a decisive request on
// any connection, the listener's failure, the time-out and the caller's cancel. Whichever comes
// first settles it through `once`; the later ones find it spent and change nothing.
struct RedirectOutcome {
    explicit RedirectOutcome(QString state) : expectedState(std::move(state)) {}

    const QString expectedState;
    Once once;
    std::optional<QString> code;
    std::exception_ptr failure;
    std::function<void()> whenSettled; // stops the listener and wakes its wait
    std::vector<QPointer<RedirectConnection>> connections;

    void succeed(QString value) { settle(std::move(value), nullptr); }
    void fail(std::exception_ptr error) { settle(std::nullopt, std::move(error)); }

private:
    void settle(std::optional<QString> value, std::exception_ptr error);
};

// One browser connection: read until the request line is complete (it may come in pieces),
// answer once, close. Owns its socket and deletes itself when the connection is over, so it may
// outlive the listener: a request already on its way is still answered after the wait ended,
// though its outcome no longer counts.
class RedirectConnection : public QObject {
public:
    RedirectConnection(QTcpSocket* socket, std::shared_ptr<RedirectOutcome> outcome,
                       std::chrono::milliseconds readTimeout)
        : m_socket(socket), m_outcome(std::move(outcome))
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(kMaxRequestBytes);
        connect(m_socket, &QTcpSocket::readyRead, this, &RedirectConnection::receive);
        connect(m_socket, &QTcpSocket::disconnected, this, &RedirectConnection::end);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &RedirectConnection::end);
        m_linger.setSingleShot(true);
        connect(&m_linger, &QTimer::timeout, this, &RedirectConnection::close);
        // A browser sends its request at once; a connection that sends none is not kept.
        m_linger.start(readTimeout);
        receive();
    }

    // The wait has ended: a request line that has not come within a short while is not waited for.
    void finishSoon()
    {
        if (!m_handled && m_linger.remainingTimeAsDuration() > kLingerAfterEnd) {
            m_linger.start(kLingerAfterEnd);
        }
    }

    // Ends the connection now, answered or not.
    void close()
    {
        m_linger.stop();
        m_handled = true;
        m_socket->abort();
        deleteLater();
    }

private:
    void receive()
    {
        if (m_handled) {
            m_socket->skip(m_socket->bytesAvailable());
            return;
        }
        m_received += m_socket->read(kMaxRequestBytes - m_received.size());
        if (m_received.contains('\n') || m_received.size() >= kMaxRequestBytes) {
            handle();
        }
    }

    // The peer closed or the connection broke: what came so far is the request (nothing at all
    // reads as the target "/"); no answer can be sent any more.
    void end()
    {
        m_ended = true;
        if (!m_handled) {
            if (m_socket->bytesAvailable() > 0) {
                m_received += m_socket->read(kMaxRequestBytes - m_received.size());
            }
            handle();
        }
        deleteLater();
    }

    void handle()
    {
        m_handled = true;
        m_linger.stop();
        const RedirectRequest request = parseRequest(m_received);
        m_received.clear();
        if (!request.code && !request.error) {
            respond(kNotFound);
            return;
        }
        // Only the state of this sign-in can end it: anything on this machine can reach the port,
        // and a tab of an earlier sign-in may still send its redirect.
        const bool stateMatches = request.state && *request.state == m_outcome->expectedState;
        if (!stateMatches) {
            respond(page(kOutOfDate));
            return;
        }
        // An empty code is no code: the exchange could only fail, so it must not read as signed in.
        const bool success = request.code && !request.code->isEmpty();
        respond(page(success ? kSignedIn : kNotCompleted));
        if (success) {
            m_outcome->succeed(*request.code);
            return;
        }
        const QString detail =
            request.error && isAuthorizationError(*request.error) ? *request.error : QString();
        m_outcome->fail(std::make_exception_ptr(Failure::denied(detail)));
    }

    void respond(const QByteArray& bytes)
    {
        if (m_ended || m_socket->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        m_socket->write(bytes);
        // Closes once everything is written; disconnected() then ends the object.
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    std::shared_ptr<RedirectOutcome> m_outcome;
    QByteArray m_received;
    bool m_handled = false;
    bool m_ended = false;
    QTimer m_linger;
};

void RedirectOutcome::settle(std::optional<QString> value, std::exception_ptr error)
{
    once.settle([&] {
        code = std::move(value);
        failure = std::move(error);
        if (std::function<void()> stop = std::exchange(whenSettled, nullptr)) {
            stop();
        }
        for (const QPointer<RedirectConnection>& connection : connections) {
            if (connection) {
                connection->finishSoon();
            }
        }
    });
}

// The loopback listener of one wait: 127.0.0.1 only, with its time-out and the caller's cancel.
// Lives in the frame of the coroutine that awaits it; the first outcome closes it, so it accepts
// nothing more, and the waiting coroutine is resumed from the event loop.
class RedirectListener : public QObject {
public:
    RedirectListener(QString state, CancelToken cancel)
        : m_outcome(std::make_shared<RedirectOutcome>(std::move(state))), m_cancel(std::move(cancel))
    {
        m_outcome->whenSettled = [this] {
            stop();
        };
    }

    ~RedirectListener() override
    {
        m_outcome->whenSettled = nullptr;
        m_server.close();
    }

    RedirectListener(const RedirectListener&) = delete;
    RedirectListener& operator=(const RedirectListener&) = delete;

    // Opens the listener (Qt allows reuse of the local address on Unix). Throws NetworkFailure.
    void listen(quint16 listenerPort, std::chrono::milliseconds timeout, std::chrono::milliseconds readTimeout)
    {
        m_readTimeout = readTimeout;
        if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), listenerPort)) {
            throw NetworkFailure(m_server.errorString());
        }
        connect(&m_server, &QTcpServer::newConnection, this, &RedirectListener::accept);
        connect(&m_server, &QTcpServer::acceptError, this,
                [this] { m_outcome->fail(std::make_exception_ptr(NetworkFailure(m_server.errorString()))); });
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this,
                [outcome = m_outcome] { outcome->fail(std::make_exception_ptr(Failure::timedOut())); });
        m_timeout.start(timeout);
        m_cancel.onCancel(this, [outcome = m_outcome] {
            outcome->fail(std::make_exception_ptr(CancelToken::Cancelled()));
        });
    }

    quint16 serverPort() const { return m_server.serverPort(); }

    struct Wait {
        RedirectListener* listener;

        bool await_ready() const noexcept { return listener->m_outcome->once.isDone(); }
        void await_suspend(std::coroutine_handle<> waiting) { listener->m_waiting = waiting; }
        QString await_resume() const
        {
            const RedirectOutcome& outcome = *listener->m_outcome;
            if (outcome.failure) {
                std::rethrow_exception(outcome.failure);
            }
            return *outcome.code;
        }
    };

    // Suspends until the first outcome; gives the code or throws the failure.
    Wait wait() { return Wait{this}; }

private:
    void accept()
    {
        std::vector<QPointer<RedirectConnection>>& open = m_outcome->connections;
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            std::erase_if(open, [](const QPointer<RedirectConnection>& connection) { return connection.isNull(); });
            if (open.size() >= kMaxOpenConnections) {
                open.front()->close();
                open.erase(open.begin());
            }
            open.emplace_back(new RedirectConnection(socket, m_outcome, m_readTimeout));
        }
    }

    void stop()
    {
        m_server.close();
        m_timeout.stop();
        if (std::coroutine_handle<> waiting = std::exchange(m_waiting, nullptr)) {
            QMetaObject::invokeMethod(
                this, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        }
    }

    QTcpServer m_server;
    QTimer m_timeout;
    std::chrono::milliseconds m_readTimeout{};
    std::shared_ptr<RedirectOutcome> m_outcome;
    CancelToken m_cancel;
    std::coroutine_handle<> m_waiting;
};

// The one client of the token endpoint, on the main thread, ended with the application.
QNetworkAccessManager& network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// Posts the form to the token endpoint and gives its JSON object (the empty object when the answer
// is not one), whatever the HTTP status. An `error` text in it fails with Failure::token.
QCoro::Task<QJsonObject> tokenRequest(Fields fields, Environment environment, CancelToken cancel)
{
    QNetworkRequest request{QUrl(environment.tokenEndpoint())};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(int(environment.tokenTimeout().count()));
    // The form holds the client secret and a code or refresh token: it goes to this one address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network().post(request, joined(fields)));
    cancel.onCancel(reply.get(), [reply = reply.get()] { reply->abort(); });
    co_await reply.get();
    cancel.check();

    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        throw NetworkFailure(reply->error() == QNetworkReply::OperationCanceledError
                                 ? QStringLiteral("The request timed out.")
                                 : reply->errorString());
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isString()) {
        throw Failure::token(error.toString());
    }
    co_return object;
}

// The code exchange: the code from the redirect, proven ours by the verifier.
Fields exchangeFields(const QString& code, const Client& client, const QString& redirect,
                      const QString& verifier)
{
    return {
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), client.id},
        {QStringLiteral("client_secret"), client.secret},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code_verifier"), verifier},
    };
}

Fields refreshFields(const QString& refresh, const Client& client)
{
    return {
        {QStringLiteral("refresh_token"), refresh},
        {QStringLiteral("client_id"), client.id},
        {QStringLiteral("client_secret"), client.secret},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
    };
}

struct CachedToken {
    QString accessToken;
    QDateTime expires;
};

// Access tokens by refresh token, for the life of the process.
std::mutex cacheLock;
std::map<QString, CachedToken> cache;

} // namespace

Failure::Failure(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail))
{
    m_what = message().toUtf8();
}

Failure Failure::denied(QString detail)
{
    return Failure(Kind::denied, std::move(detail));
}

Failure Failure::token(QString detail)
{
    return Failure(Kind::token, std::move(detail));
}

Failure Failure::noClient()
{
    return Failure(Kind::noClient, {});
}

Failure Failure::timedOut()
{
    return Failure(Kind::timedOut, {});
}

Failure Failure::noBrowser()
{
    return Failure(Kind::noBrowser, {});
}

QString Failure::message() const
{
    switch (m_kind) {
    case Kind::denied:
        if (m_detail.isEmpty()) {
            return QStringLiteral("Google sign-in was not completed.");
        }
        return QStringLiteral("Google sign-in was not completed (") + m_detail + QStringLiteral(").");
    case Kind::token:
        return QStringLiteral("Google refused the token (") + m_detail +
               QStringLiteral("). Sign in with Google again.");
    case Kind::noClient:
        return QStringLiteral(
            "No Google OAuth client. Import GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET from a .env first.");
    case Kind::timedOut:
        return QStringLiteral("Google sign-in timed out.");
    case Kind::noBrowser:
        return QStringLiteral("Varnolet could not open a web browser.");
    }
    return {};
}

NetworkFailure::NetworkFailure(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

bool Environment::openBrowser(const QUrl& url) const
{
    if (m_browser) {
        m_browser(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

QDateTime Environment::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<bool> isConfigured()
{
    const std::optional<Client> client = co_await readClient();
    co_return client.has_value();
}

QCoro::Task<QString> waitForRedirect(QString state, CancelToken cancel, Environment environment)
{
    RedirectListener listener(std::move(state), std::move(cancel));
    listener.listen(environment.listenerPort(), environment.redirectTimeout(), environment.requestTimeout());
    QString code = co_await listener.wait();
    co_return code;
}

QCoro::Task<QString> signIn(QString email, CancelToken cancel, Environment environment)
{
    const std::optional<Client> client = co_await readClient();
    if (!client) {
        throw Failure::noClient();
    }
    cancel.check();
    const QString verifier = randomString(kVerifierLength);
    const QString state = randomString(kStateLength);

    // The listener is open before the browser is sent off, so the redirect cannot come too early,
    // and a listener that cannot open sends nobody to a consent page that leads nowhere.
    RedirectListener listener(state, cancel);
    listener.listen(environment.listenerPort(), environment.redirectTimeout(), environment.requestTimeout());
    const QString redirect = redirectUri(listener.serverPort());
    // Nobody can finish a sign-in whose page never opened: it ends now, not at the time-out, and the
    // listener closes with this frame.
    if (!environment.openBrowser(
            authorizationUrl(environment, *client, redirect, email, state, codeChallenge(verifier)))) {
        throw Failure::noBrowser();
    }
    const QString code = co_await listener.wait();
    cancel.check();

    const QJsonObject answer =
        co_await tokenRequest(exchangeFields(code, *client, redirect, verifier), environment, cancel);
    cancel.check();
    const QJsonValue refresh = answer.value(QLatin1String("refresh_token"));
    if (!refresh.isString()) {
        throw Failure::token(QStringLiteral("no refresh token"));
    }
    co_return refresh.toString();
}

QCoro::Task<QString> accessToken(QString refresh, Environment environment)
{
    {
        std::lock_guard guard(cacheLock);
        const auto cached = cache.find(refresh);
        if (cached != cache.end() &&
            cached->second.expires > environment.now().addSecs(kReuseMargin.count())) {
            co_return cached->second.accessToken;
        }
    }
    const std::optional<Client> client = co_await readClient();
    if (!client) {
        throw Failure::noClient();
    }
    const QJsonObject answer =
        co_await tokenRequest(refreshFields(refresh, *client), environment, CancelToken());
    const QJsonValue access = answer.value(QLatin1String("access_token"));
    if (!access.isString()) {
        throw Failure::token(QStringLiteral("no access token"));
    }
    const QJsonValue expiresIn = answer.value(QLatin1String("expires_in"));
    const double lifetime =
        expiresIn.isDouble() ? std::clamp(expiresIn.toDouble(), 0.0, kLongestLifetime) : kDefaultLifetime;
    const QDateTime expires = environment.now().addMSecs(qint64(std::llround(lifetime * 1000)));
    {
        std::lock_guard guard(cacheLock);
        cache.insert_or_assign(refresh, CachedToken{access.toString(), expires});
    }
    co_return access.toString();
}

} // namespace GoogleOAuth
