#include "IMAPConnection.h"

#include "System/Once.h"

#include <VarnoletCore/MIME.h>

#include <QLocale>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <array>
#include <cmath>
#include <coroutine>
#include <limits>
#include <memory>

namespace {

// Time limits in seconds.
constexpr double kConnectTimeout = 30;
constexpr double kGreetingTimeout = 20;
constexpr double kSignInTimeout = 30;
constexpr double kCapabilityTimeout = 30;
constexpr double kIdleStartTimeout = 30;
constexpr double kIdleDoneTimeout = 30;

constexpr qint64 kReceiveBytes = 65'536;
// What the socket may hold before we read it: enough for a literal and its line, so a flooding
// server cannot grow the socket's own buffer without bound either.
constexpr qint64 kSocketBufferBytes = 512 * 1024;

// The system's text for a receive or send on a connection that was cancelled meanwhile.
const QString kCancelled = QStringLiteral("Operation canceled");

bool hasLineBreakOrNul(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// A decimal integer: an optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<qint64> decimal(QStringView text)
{
    bool ok = false;
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QStringView digits = (text.front() == u'+' || text.front() == u'-') ? text.mid(1) : text;
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The arrival date of a fetch response: the text after «INTERNALDATE "» up to the next double quote,
// trimmed of space separators and tabs (servers pad a one-digit day with a blank). Nothing when the
// response has no such marker.
std::optional<QString> internalDateText(const QString& text)
{
    static const QString marker = QStringLiteral("INTERNALDATE \"");
    const qsizetype at = text.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype start = at + marker.size();
    qsizetype end = text.indexOf(u'"', start);
    if (end < 0) {
        end = text.size();
    }
    const auto blank = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    qsizetype first = start;
    while (first < end && blank(text.at(first))) {
        ++first;
    }
    while (end > first && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(first, end - first);
}

// "d-MMM-yyyy HH:mm:ss Z" in fixed English: «7-Dec-2026 09:05:01 +0100». A date without a zone
// offset does not read.
QDateTime readInternalDate(const QString& text)
{
    return QLocale::c().toDateTime(text, QStringLiteral("d-MMM-yyyy HH:mm:ss t"));
}

bool isTagged(const QString& text, const QString& tag)
{
    return text.size() > tag.size() && text.startsWith(tag) && text.at(tag.size()) == u' ';
}

bool taggedOK(const QString& text, const QString& tag)
{
    return QStringView(text).mid(tag.size() + 1).startsWith(u"OK");
}

// «* 12 FETCH ...»: a message's data, asked for or not.
bool isFetchResponse(const QString& text)
{
    if (!text.startsWith(u"* ")) {
        return false;
    }
    qsizetype at = 2;
    while (at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9') {
        ++at;
    }
    return at > 2 && QStringView(text).mid(at).startsWith(u" FETCH", Qt::CaseInsensitive);
}

bool isSearchLine(QByteArrayView line)
{
    return line.startsWith("* SEARCH");
}

// «* BYE Autologout»: the server is about to end the stream, and says why. The text after the word,
// or nothing when the line is no BYE.
std::optional<QString> farewellOf(const QString& line)
{
    if (!QStringView(line).startsWith(u"* BYE", Qt::CaseInsensitive) ||
        (line.size() > 5 && line.at(5) != u' ')) {
        return std::nullopt;
    }
    return line.mid(6);
}

// The XOAUTH2 initial client response, before its Base64.
QByteArray xoauth2Initial(const QString& user, const QString& token)
{
    // The two \x01 stay separate literals: "\x01a" would be read as the one byte 0x1a.
    return "user=" + user.toUtf8() + "\x01" + "auth=Bearer " + token.toUtf8() + "\x01\x01";
}

} // namespace

// Gives up on the connection when an operation takes longer than its limit. Lives in the frame of
// the coroutine it guards, so it is cancelled whichever way that coroutine ends; a connection that
// is gone takes the timer's connection with it.
class IMAPConnection::Watchdog {
public:
    Watchdog(IMAPConnection* connection, double seconds)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, connection, [connection] { connection->giveUp(); });
        m_timer.start(connection->duration(seconds));
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    QTimer m_timer;
};

// One suspension until the socket has news: bytes to read, the handshake done, the end of the
// stream, an error, or our own cancel. Several of those can follow one another for one wait, so
// they settle it through a shared Once. The coroutine is resumed from the event loop, never inside
// a socket signal, so a caller may drop the connection as soon as an operation has failed.
struct IMAPConnection::SocketEvent {
    IMAPConnection* connection;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto once = std::make_shared<Once>();
        auto links = std::make_shared<std::array<QMetaObject::Connection, 4>>();
        QPointer<IMAPConnection> self(connection);
        auto wake = [once, links, self, waiting] {
            once->settle([&] {
                for (const QMetaObject::Connection& link : *links) {
                    QObject::disconnect(link);
                }
                if (self) {
                    QMetaObject::invokeMethod(
                        self, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
                }
            });
        };
        QSslSocket* socket = connection->m_socket;
        (*links)[0] = QObject::connect(socket, &QSslSocket::readyRead, connection, wake);
        (*links)[1] = QObject::connect(socket, &QSslSocket::encrypted, connection, wake);
        (*links)[2] = QObject::connect(socket, &QSslSocket::disconnected, connection, wake);
        (*links)[3] = QObject::connect(socket, &QSslSocket::errorOccurred, connection, wake);
        connection->m_wake = wake;
    }

    void await_resume() const noexcept {}
};

IMAPConnection::IMAPConnection(QString host, qint64 port, QObject* parent)
    : IMAPConnection(std::move(host), port, Policy(), parent)
{
}

IMAPConnection::IMAPConnection(QString host, qint64 port, Policy policy, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_port(port), m_policy(std::move(policy)),
      m_socket(new QSslSocket(this))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!m_policy.m_caCertificates.isEmpty()) {
        configuration.setCaCertificates(m_policy.m_caCertificates);
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(configuration);
    m_socket->setReadBufferSize(kSocketBufferBytes);
    connect(m_socket, &QSslSocket::errorOccurred, this, [this] {
        if (!m_socketError) {
            m_socketError = m_socket->errorString();
        }
    });
    m_renewal.setSingleShot(true);
    connect(&m_renewal, &QTimer::timeout, this, [this] { renew(); });
}

IMAPConnection::~IMAPConnection()
{
    m_renewal.stop();
    m_wake = nullptr;
    m_socket->disconnect(this);
    m_socket->abort();
}

QCoro::Task<void> IMAPConnection::open(QString user, Auth auth)
{
    if (m_port < 1 || m_port > 65535) {
        throw IMAPError::notSent(QStringLiteral("The port must be between 1 and 65535"));
    }
    if (hasLineBreakOrNul(user) || hasLineBreakOrNul(auth.secret) ||
        (auth.kind == Auth::Kind::oauth && (user.contains(QChar(1)) || auth.secret.contains(QChar(1))))) {
        throw IMAPError::notSent(
            QStringLiteral("The user name or password contains a line break or control character"));
    }
    if (auth.kind == Auth::Kind::oauth) {
        QString host = m_host.toLower();
        if (host.endsWith(u'.')) {
            host.chop(1);
        }
        const QString allowed =
            m_policy.m_oauthHost.isEmpty() ? MailAccount::googleIMAPHost : m_policy.m_oauthHost;
        if (host != allowed) {
            throw IMAPError::notSent(QStringLiteral("Google sign-in works only with Google's mail server"));
        }
    }

    co_await withTimeout(kConnectTimeout, connectTransport());
    const Response greeting = co_await withTimeout(kGreetingTimeout, readResponse());
    Q_UNUSED(greeting); // "OK", "PREAUTH" and "BYE" all go on to the sign-in

    // A server may quote back the command it refuses, password and all: its words then stay out of
    // the failure, which the status line and the probe show.
    const QString quoted = quote(auth.secret);
    const QStringList sent =
        auth.kind == Auth::Kind::password
            ? QStringList{auth.secret, quoted.mid(1, quoted.size() - 2)}
            : QStringList{auth.secret, QString::fromLatin1(xoauth2Initial(user, auth.secret).toBase64())};
    try {
        if (auth.kind == Auth::Kind::password) {
            const std::vector<Response> replies =
                co_await command(QStringLiteral("LOGIN ") + quote(user) + u' ' + quoted, kSignInTimeout);
            Q_UNUSED(replies);
        } else {
            co_await xoauth2(user, auth.secret);
        }

        const std::vector<Response> responses =
            co_await command(QStringLiteral("CAPABILITY"), kCapabilityTimeout);
        QSet<QString> words;
        for (const Response& response : responses) {
            for (const QString& word : response.text.toUpper().split(u' ', Qt::SkipEmptyParts)) {
                words.insert(word);
            }
        }
        m_capabilities = words;
    } catch (const IMAPError& error) {
        throw error.withoutAnyOf(sent);
    }
}

void IMAPConnection::close()
{
    m_renewal.stop();
    cancelTransport();
}

QCoro::Task<void> IMAPConnection::xoauth2(QString user, QString token)
{
    const QString tag = nextTag();
    // The initial response goes on the command line whether or not the server announced SASL-IR.
    send(tag.toUtf8() + " AUTHENTICATE XOAUTH2 " + xoauth2Initial(user, token).toBase64() + "\r\n");
    co_await withTimeout(kSignInTimeout, xoauth2Exchange(tag));
}

QCoro::Task<void> IMAPConnection::xoauth2Exchange(QString tag)
{
    for (;;) {
        const Response response = co_await readResponse();
        if (response.text.startsWith(u'+')) {
            // The continuation carries the server's error details; an empty line lets it finish.
            send("\r\n");
        } else if (isTagged(response.text, tag)) {
            if (taggedOK(response.text, tag)) {
                co_return;
            }
            throw IMAPError::rejected(response.text, QStringLiteral("AUTHENTICATE"));
        }
    }
}

QCoro::Task<std::vector<IMAPConnection::Response>> IMAPConnection::command(QString text, double timeout)
{
    std::vector<Response> responses = co_await commandWithin(std::move(text), timeout, Budget{}, Keep{});
    co_return responses;
}

QCoro::Task<std::vector<IMAPConnection::Response>> IMAPConnection::commandWithin(QString text, double timeout,
                                                                                 Budget budget, Keep keep)
{
    const QString tag = nextTag();
    if (hasLineBreakOrNul(text)) {
        throw IMAPError::notSent(QStringLiteral("The command contains a line break"));
    }
    send(tag.toUtf8() + ' ' + text.toUtf8() + "\r\n");
    std::vector<Response> responses =
        co_await withTimeout(timeout, readUntilTagged(tag, IMAPError::commandName(text), budget, std::move(keep)));
    co_return responses;
}

QCoro::Task<void> IMAPConnection::idle(double renewAfter)
{
    const QString tag = nextTag();
    if (m_pendingExists) {
        m_pendingExists = false;
        co_return;
    }
    send(tag.toUtf8() + " IDLE\r\n");

    // Until the continuation, each response under a watchdog of its own.
    for (;;) {
        const Response response = co_await withTimeout(kIdleStartTimeout, readResponse());
        if (response.text.startsWith(u'+')) {
            break;
        }
        if (isTagged(response.text, tag)) {
            // Finished without ever idling: nothing to wait for. A NO or BAD means the server will
            // not idle at all, which is not a time-out: the caller can poll instead.
            if (taggedOK(response.text, tag)) {
                co_return;
            }
            throw IMAPError::idleRejected(response.text);
        }
    }

    startRenewal(renewAfter);
    try {
        for (;;) {
            const Response response = co_await readResponse();
            if (isTagged(response.text, tag)) {
                m_renewal.stop();
                co_return;
            }
            if (m_pendingExists) {
                m_pendingExists = false;
                m_renewal.stop();
                send("DONE\r\n");
                const std::vector<Response> rest =
                    co_await withTimeout(kIdleDoneTimeout, readUntilTagged(tag, QStringLiteral("IDLE"), Budget{}, Keep{}));
                Q_UNUSED(rest);
                co_return;
            }
        }
    } catch (...) {
        m_renewal.stop();
        throw;
    }
}

QCoro::Task<void> IMAPConnection::connectTransport()
{
    if (m_cancelled) {
        throw IMAPError::closed();
    }
    m_socket->connectToHostEncrypted(m_host, static_cast<quint16>(m_port));
    for (;;) {
        if (m_cancelled) {
            throw IMAPError::closed();
        }
        if (m_socket->isEncrypted()) {
            co_return;
        }
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            if (m_socketError) {
                throw IMAPError::network(*m_socketError);
            }
            throw IMAPError::closed();
        }
        co_await SocketEvent{this};
    }
}

QCoro::Task<std::vector<IMAPConnection::Response>> IMAPConnection::readUntilTagged(QString tag, QString command,
                                                                                   Budget budget, Keep keep)
{
    // Without a bound, a server that never sends the tagged reply would grow this list until memory
    // runs out.
    struct Metering {
        IMAPConnection* connection;
        ~Metering() { connection->m_budget.reset(); }
    } metering{this};
    m_budget = budget;
    std::vector<Response> responses;
    for (;;) {
        Response response = co_await readResponse();
        if (isTagged(response.text, tag)) {
            if (taggedOK(response.text, tag)) {
                co_return responses;
            }
            throw IMAPError::rejected(response.text, command);
        }
        if (--m_budget->responses < 0) {
            failInvalid();
        }
        if (!keep || keep(response)) {
            responses.push_back(std::move(response));
        }
    }
}

QCoro::Task<IMAPConnection::Response> IMAPConnection::readResponse()
{
    Response response;
    qsizetype size = 0;
    for (;;) {
        const QByteArray bytes = co_await readLine();
        charge(bytes.size() + 2);
        const bool firstLine = response.text.isEmpty();
        // A SEARCH line is bounded by its command's budget alone.
        const bool searchLine = firstLine && isSearchLine(bytes);
        const QString line = QString::fromUtf8(bytes);
        response.text += line;
        size += bytes.size();
        if (size > maxResponseBytes && !searchLine) {
            failInvalid();
        }
        if (line.startsWith(u"* ") && line.endsWith(u" EXISTS")) {
            m_pendingExists = true;
        }
        if (std::optional<QString> farewell = firstLine ? farewellOf(line) : std::nullopt) {
            m_farewell = std::move(farewell);
        }

        const qsizetype open = line.lastIndexOf(u'{');
        if (!line.endsWith(u'}') || open < 0) {
            co_return response;
        }
        const QStringView marker = QStringView(line).mid(open + 1, line.size() - open - 2);
        const std::optional<qint64> count = decimal(marker);
        if (!count) {
            // "{}" or "{abc}" is an ordinary last line; a number too long for 64 bits is a literal
            // far beyond the bound.
            const QStringView digits = marker.startsWith(u'+') ? marker.mid(1) : marker;
            if (!digits.isEmpty() &&
                std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
                failInvalid();
            }
            co_return response;
        }
        if (*count < 0 || *count > maxLiteralBytes || size + *count > maxResponseBytes) {
            failInvalid(); // a negative size cannot be read; the others are beyond the bounds
        }
        charge(static_cast<qsizetype>(*count)); // before the bytes are read
        QByteArray literal = co_await read(static_cast<qsizetype>(*count));
        size += literal.size();
        response.literals.push_back(std::move(literal));
    }
}

QCoro::Task<QByteArray> IMAPConnection::readLine()
{
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf("\r\n", searchFrom);
        if (end >= 0) {
            if (end > lineLimit()) {
                failInvalid();
            }
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            co_return line;
        }
        if (m_buffer.size() > lineLimit() + 1) {
            failInvalid();
        }
        // A CR at the very end may meet its LF in the next receive.
        searchFrom = std::max<qsizetype>(0, m_buffer.size() - 1);
        co_await fill();
    }
}

QCoro::Task<QByteArray> IMAPConnection::read(qsizetype count)
{
    while (m_buffer.size() < count) {
        co_await fill();
    }
    QByteArray bytes = m_buffer.left(count);
    m_buffer.remove(0, count);
    co_return bytes;
}

QCoro::Task<void> IMAPConnection::fill()
{
    for (;;) {
        if (m_cancelled) {
            throw IMAPError::network(kCancelled);
        }
        if (m_socket->bytesAvailable() > 0) {
            const QByteArray chunk = m_socket->read(kReceiveBytes);
            if (!chunk.isEmpty()) {
                m_buffer += chunk;
                co_return;
            }
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            failEnded();
        }
        co_await SocketEvent{this};
    }
}

void IMAPConnection::send(const QByteArray& bytes)
{
    if (m_cancelled) {
        throw IMAPError::network(kCancelled);
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->isEncrypted()) {
        failEnded();
    }
    // Qt buffers the bytes and writes them from the event loop, so a send never waits: a server
    // that stops reading is caught by the watchdog of the read that follows.
    if (m_socket->write(bytes) != bytes.size()) {
        throw IMAPError::network(m_socket->errorString());
    }
}

template <typename T> QCoro::Task<T> IMAPConnection::withTimeout(double seconds, QCoro::Task<T> operation)
{
    Watchdog watchdog(this, seconds);
    try {
        T result = co_await std::move(operation);
        co_return result;
    } catch (...) {
        if (m_timedOut) {
            throw IMAPError::timeout();
        }
        throw;
    }
}

QCoro::Task<void> IMAPConnection::withTimeout(double seconds, QCoro::Task<void> operation)
{
    Watchdog watchdog(this, seconds);
    try {
        co_await std::move(operation);
    } catch (...) {
        if (m_timedOut) {
            throw IMAPError::timeout();
        }
        throw;
    }
}

void IMAPConnection::giveUp()
{
    m_timedOut = true;
    cancelTransport();
}

void IMAPConnection::cancelTransport()
{
    m_cancelled = true;
    m_socket->abort();
    // abort() during the handshake emits nothing: wake the pending wait ourselves.
    const std::function<void()> wake = std::exchange(m_wake, nullptr);
    if (wake) {
        wake();
    }
}

void IMAPConnection::failInvalid()
{
    m_renewal.stop();
    cancelTransport();
    throw IMAPError::invalidResponse();
}

void IMAPConnection::charge(qsizetype bytes)
{
    if (!m_budget) {
        return;
    }
    m_budget->bytes -= bytes;
    if (m_budget->bytes < 0) {
        failInvalid();
    }
}

// The longest line the buffer may hold: the usual bound, or for a SEARCH line (a large mailbox's
// catch-up lists thousands of UIDs) what its command may still receive.
qsizetype IMAPConnection::lineLimit() const
{
    if (m_budget && isSearchLine(m_buffer)) {
        return std::max(maxLineBytes, m_budget->bytes);
    }
    return maxLineBytes;
}

void IMAPConnection::failEnded()
{
    if (m_cancelled) {
        throw IMAPError::network(kCancelled);
    }
    // However the stream ended after a BYE (a clean close, a reset), the server said why.
    if (m_farewell) {
        throw IMAPError::closed(*m_farewell);
    }
    if (m_socketError && m_socket->error() != QAbstractSocket::RemoteHostClosedError) {
        throw IMAPError::network(*m_socketError);
    }
    throw IMAPError::closed();
}

void IMAPConnection::startRenewal(double after)
{
    m_renewalSentDone = false;
    m_renewal.start(duration(after));
}

void IMAPConnection::renew()
{
    if (!m_renewalSentDone) {
        m_renewalSentDone = true;
        try {
            send("DONE\r\n");
        } catch (const IMAPError&) {
            return;
        }
        m_renewal.start(duration(kIdleDoneTimeout));
    } else {
        giveUp();
    }
}

QString IMAPConnection::nextTag()
{
    return QStringLiteral("C") + QString::number(++m_tag);
}

std::chrono::milliseconds IMAPConnection::duration(double seconds) const
{
    const double milliseconds = seconds * m_policy.m_timeScale * 1000.0;
    if (!(milliseconds > 0)) {
        return std::chrono::milliseconds(0);
    }
    // QTimer counts in int milliseconds: about 24 days is the longest wait it can hold.
    const double longest = static_cast<double>(std::numeric_limits<int>::max());
    return std::chrono::milliseconds(static_cast<qint64>(std::min(std::ceil(milliseconds), longest)));
}

QString IMAPConnection::quote(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

std::optional<qint64> IMAPConnection::numberAfter(const QString& text, const QString& marker)
{
    const qsizetype at = text.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype start = at + marker.size();
    qsizetype end = start;
    while (end < text.size() && text.at(end).isNumber()) {
        ++end;
    }
    return decimal(QStringView(text).mid(start, end - start));
}

std::optional<qint64> IMAPConnection::numberAfter(const std::vector<Response>& responses,
                                                  const QString& marker)
{
    for (const Response& response : responses) {
        if (auto number = numberAfter(response.text, marker)) {
            return number;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::vector<qint64>> IMAPConnection::search(QString criteria)
{
    const std::vector<Response> responses = co_await command(QStringLiteral("UID SEARCH ") + criteria, 30);
    std::vector<qint64> uids;
    for (const Response& response : responses) {
        if (!response.text.startsWith(u"* SEARCH")) {
            continue;
        }
        const QStringList pieces = response.text.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 2; i < pieces.size(); ++i) {
            if (auto uid = decimal(pieces.at(i))) {
                uids.push_back(*uid);
            }
        }
    }
    co_return uids;
}

QCoro::Task<std::vector<IMAPConnection::Response>> IMAPConnection::openInbox(MailAccount account)
{
    const Auth auth = co_await account.auth();
    co_await open(account.user, auth);
    std::vector<Response> responses = co_await command(QStringLiteral("EXAMINE INBOX"), 30);
    m_uidValidity = numberAfter(responses, QStringLiteral("UIDVALIDITY "));
    co_return responses;
}

QCoro::Task<std::vector<IncomingMessage>> IMAPConnection::fetch(std::vector<qint64> uids, MailAccount account)
{
    std::vector<IncomingMessage> messages;
    if (uids.empty()) {
        co_return messages;
    }
    QStringList set;
    set.reserve(static_cast<qsizetype>(uids.size()));
    for (const qint64 uid : uids) {
        set.append(QString::number(uid));
    }
    // The server may send the data of messages not asked for: they are dropped unread, and their
    // bytes count against what the asked ones may take.
    const QSet<qint64> asked(uids.begin(), uids.end());
    Budget budget;
    budget.bytes += static_cast<qsizetype>(asked.size()) * fetchBytesPerUid;
    budget.responses += static_cast<qsizetype>(asked.size());
    const Keep keep = [asked](const Response& response) {
        if (!isFetchResponse(response.text)) {
            return true;
        }
        const std::optional<qint64> uid = numberAfter(response.text, QStringLiteral("UID "));
        return !uid || asked.contains(*uid);
    };
    const std::vector<Response> responses =
        co_await commandWithin(QStringLiteral("UID FETCH ") + set.join(u',') +
                                   QStringLiteral(" (UID INTERNALDATE BODY.PEEK[]<0.262144>)"),
                               90, budget, keep);

    for (const Response& response : responses) {
        if (response.literals.empty()) {
            continue; // an unsolicited flags update, for example
        }
        const std::optional<QString> dateText = internalDateText(response.text);
        if (!dateText) {
            continue;
        }
        const QDateTime date = readInternalDate(*dateText);
        const QByteArray& raw = response.literals.front();
        const VarnoletCore::MailMessage mail =
            VarnoletCore::MIME::parse(std::string_view(raw.constData(), raw.size()));

        IncomingMessage message;
        message.text = QString::fromStdString(mail.text);
        message.subject = QString::fromStdString(mail.subject);
        message.senderName = QString::fromStdString(mail.fromName);
        message.senderID = QString::fromStdString(mail.fromAddress);
        message.sourceKey = account.sourceKey();
        message.sourceLabel = account.label;
        message.date = date.isValid() ? date : QDateTime::currentDateTimeUtc();
        message.isMail = true;
        message.links = mail.links;
        if (const std::optional<qint64> uid = numberAfter(response.text, QStringLiteral("UID "))) {
            message.messageID = QString::number(m_uidValidity.value_or(0)) + u':' + QString::number(*uid);
        }
        messages.push_back(std::move(message));
    }
    co_return messages;
}
