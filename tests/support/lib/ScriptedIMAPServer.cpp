/*
 * Runs a local TLS server driven by a script. The Listener hands each incoming descriptor to
 * Impl::accept, which keeps only the first connection, wraps it in a QSslSocket and starts
 * server-side encryption. Every socket signal (handshake done, bytes written, data read) calls
 * advance(). advance() plays steps from `next` until one has to wait: a full send queue, a pause
 * timer, or a client line that has not ended. All state lives in Impl, and the public methods only
 * read it.
 */
#include "ScriptedIMAPServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

class Listener : public QTcpServer {
public:
    // Both constructors set this before listen(), because incomingConnection calls it without a
    // check.
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};

// What the server's socket may hold unsent before the script goes on writing: a server writes as
// its client reads, so a long run of lines reaches the client at once instead of after all of it
// has been encrypted and queued in this process.
constexpr qint64 kUnsentBytes = 1024 * 1024;
// The bytes handed to write() at a time, so the unsent total can pass kUnsentBytes by at most one
// chunk.
constexpr qsizetype kWriteChunkBytes = 256 * 1024;

} // namespace

struct ScriptedIMAPServer::Impl {
    std::unique_ptr<TestCA> ownCA;
    QSslCertificate authority;
    TestCA::Issued identity;
    std::vector<Step> script;
    // The index of the step being played; it equals script.size() once the script has ended or a
    // mismatch has stopped it.
    std::size_t next = 0;
    qsizetype sent = 0; // of the send step `next`
    bool paused = false;
    bool hadClient = false;
    QStringList failures;
    // Everything the client wrote, kept whole for received().
    QByteArray received;
    // The client bytes that no expect step has consumed yet, taken away line by line.
    QByteArray input;
    Listener listener;
    QPointer<QSslSocket> socket;
    // This is the parent of the socket and the context of every connection and timer. Destroying
    // it with Impl disconnects them, so no lambda calls into a freed Impl.
    QObject context;

    void accept(qintptr descriptor)
    {
        // A second client is taken at the TCP level and closed at once, so it does not hang
        // waiting.
        if (hadClient) {
            QTcpSocket refused;
            refused.setSocketDescriptor(descriptor);
            refused.abort();
            return;
        }
        hadClient = true;
        socket = new QSslSocket(&context);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity.certificate);
        configuration.setPrivateKey(identity.key);
        // The server asks the client for no certificate.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(configuration);
        // The connections are made before the descriptor is set. advance() does nothing until
        // isEncrypted(), so the end of the handshake is what starts the script.
        QObject::connect(socket, &QSslSocket::encrypted, &context, [this] { advance(); });
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, &context, [this] { advance(); });
        QObject::connect(socket, &QSslSocket::readyRead, &context, [this] {
            const QByteArray bytes = socket->readAll();
            received += bytes;
            input += bytes;
            advance();
        });
        // On this path the socket never becomes encrypted, so no step is played and finished()
        // stays false.
        if (!socket->setSocketDescriptor(descriptor)) {
            failures.append(QStringLiteral("could not take the connection"));
            return;
        }
        socket->startServerEncryption();
    }

    void advance()
    {
        while (!paused && socket && socket->isEncrypted() && next < script.size()) {
            const Step& step = script[next];
            switch (step.kind) {
            case Step::Kind::send:
                while (sent < step.bytes.size()) {
                    // This counts plaintext waiting to be encrypted and ciphertext not yet sent.
                    // At the limit the loop returns and resumes on encryptedBytesWritten, and
                    // `sent` keeps the offset inside the step.
                    if (socket->bytesToWrite() + socket->encryptedBytesToWrite() >= kUnsentBytes) {
                        return; // on when the socket has written some of it
                    }
                    const qsizetype chunk = std::min(kWriteChunkBytes, step.bytes.size() - sent);
                    socket->write(step.bytes.constData() + sent, chunk);
                    sent += chunk;
                }
                // `sent` is reset only after the whole step is queued, so a resumed send goes on
                // at the right byte.
                sent = 0;
                ++next;
                break;
            case Step::Kind::close:
                socket->disconnectFromHost();
                ++next;
                break;
            case Step::Kind::pause:
                paused = true;
                ++next;
                // `next` already points past the pause, so the timer's advance() goes on with the
                // following step. Meanwhile `paused` makes advances driven by signals return at
                // once.
                QTimer::singleShot(step.milliseconds, &context, [this] {
                    paused = false;
                    advance();
                });
                return;
            case Step::Kind::expect: {
                // The expected line is compared without its CRLF, and the bytes after it stay in
                // `input` for the next expect step.
                const qsizetype end = input.indexOf("\r\n");
                if (end < 0) {
                    return; // the client has not finished its line yet
                }
                const QByteArray line = input.left(end);
                if (line != step.bytes) {
                    failures.append(QStringLiteral("step %1: expected «%2», the client wrote «%3»")
                                        .arg(next)
                                        .arg(QString::fromUtf8(step.bytes), QString::fromUtf8(line)));
                    // Jumping to the end stops the loop and lets unexpected() report the rest of
                    // the input. finished() stays false because `failures` is no longer empty.
                    next = script.size();
                    socket->abort();
                    return;
                }
                input.remove(0, end + 2);
                ++next;
                break;
            }
            }
        }
    }
};

ScriptedIMAPServer::ScriptedIMAPServer(std::vector<Step> script) : m_impl(std::make_unique<Impl>())
{
    m_impl->ownCA = std::make_unique<TestCA>();
    m_impl->authority = m_impl->ownCA->certificate();
    m_impl->identity = m_impl->ownCA->issue({QStringLiteral("127.0.0.1")}, {QStringLiteral("localhost")});
    m_impl->script = std::move(script);
    // Impl owns the listener, so the captured raw pointer outlives every call of the callback.
    m_impl->listener.onConnection = [impl = m_impl.get()](qintptr descriptor) {
        impl->accept(descriptor);
    };
    // Port 0 lets the system pick a free port, which port() reads back.
    m_impl->listener.listen(QHostAddress::LocalHost, 0);
}

ScriptedIMAPServer::ScriptedIMAPServer(std::vector<Step> script, const TestCA& ca,
                                       const QStringList& ipAddresses, const QStringList& dnsNames)
    : m_impl(std::make_unique<Impl>())
{
    // Here ownCA stays empty: the caller's ca is only read to copy its certificate and issue the
    // identity.
    m_impl->authority = ca.certificate();
    m_impl->identity = ca.issue(ipAddresses, dnsNames);
    m_impl->script = std::move(script);
    m_impl->listener.onConnection = [impl = m_impl.get()](qintptr descriptor) {
        impl->accept(descriptor);
    };
    m_impl->listener.listen(QHostAddress::LocalHost, 0);
}

ScriptedIMAPServer::~ScriptedIMAPServer()
{
    // The QPointer is null when no client came, so abort() runs only on a live socket.
    if (m_impl->socket) {
        m_impl->socket->abort();
    }
}

quint16 ScriptedIMAPServer::port() const
{
    return m_impl->listener.serverPort();
}

QList<QSslCertificate> ScriptedIMAPServer::caCertificates() const
{
    return {m_impl->authority};
}

bool ScriptedIMAPServer::connected() const
{
    return m_impl->hadClient;
}

bool ScriptedIMAPServer::finished() const
{
    // A script stopped by a mismatch also reaches the end, so `failures` must be empty as well.
    return m_impl->next >= m_impl->script.size() && m_impl->failures.isEmpty();
}

QStringList ScriptedIMAPServer::failures() const
{
    return m_impl->failures;
}

QByteArray ScriptedIMAPServer::received() const
{
    return m_impl->received;
}

QByteArray ScriptedIMAPServer::unexpected() const
{
    // Until the script ends, the leftover input may still be matched by later expect steps, so it
    // counts as unexpected only afterwards.
    return m_impl->next >= m_impl->script.size() ? m_impl->input : QByteArray();
}
