/*
 * Serves HTTPS answers for tests. The constructor gets a certificate from a test CA for the given
 * host names and listens on every given address with that one configuration. Each connection is
 * buffered until the end of its headers, recorded once as a Request and answered from the routes
 * keyed by Host header and path, or with a 404. An answer can drip its body one byte per timer
 * tick, or follow the body with a large filler written only as the client takes it. requested()
 * reads the recorded requests back, and clear() drops both the routes and the log.
 */
#include "IconServer.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <stdexcept>

namespace {

// Gives the reason phrase for the status line; any code not listed gets the generic word "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

IconServer::IconServer(const QStringList& names, const QList<QHostAddress>& addresses)
{
    const TestCA::Issued issued = m_ca.issue({}, names);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(issued.certificate);
    configuration.setPrivateKey(issued.key);
    // VerifyNone means the server asks no certificate of its clients.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    for (const QHostAddress& address : addresses) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(configuration);
        // After the first listen, m_port holds the port that server got, so every later address is
        // tried on that same port. If the port is taken on any of them, construction throws.
        if (!server->listen(address, m_port)) {
            throw std::runtime_error("the icon test server cannot listen on " +
                                     address.toString().toStdString());
        }
        m_port = server->serverPort();
        QSslServer* raw = server.get();
        // One signal can stand for several ready connections, so the loop drains them all.
        connect(raw, &QTcpServer::pendingConnectionAvailable, this, [this, raw] {
            while (raw->hasPendingConnections()) {
                serve(static_cast<QSslSocket*>(raw->nextPendingConnection()));
            }
        });
        m_servers.push_back(std::move(server));
    }
}

IconServer::~IconServer() = default;

void IconServer::route(const QString& host, const QString& path, Answer answer)
{
    // A second route for the same host and path replaces the first.
    m_routes[{host, path}] = std::move(answer);
}

void IconServer::clear()
{
    m_routes.clear();
    m_requests.clear();
}

std::vector<QString> IconServer::requested(const QHostAddress& local) const
{
    std::vector<QString> lines;
    for (const Request& request : m_requests) {
        // A null address lists every request. StrictConversion keeps an IPv4 address and its
        // IPv6-mapped form apart.
        if (local.isNull() || request.local.isEqual(local, QHostAddress::StrictConversion)) {
            lines.push_back(request.host + ' ' + request.path);
        }
    }
    return lines;
}

void IconServer::serve(QSslSocket* socket)
{
    // The buffer is shared with the readyRead handler, so headers that arrive in several pieces
    // build up across calls.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        // The answered flag makes each connection get one answer; bytes that arrive after the
        // first header block are only buffered.
        if (end < 0 || socket->property("answered").toBool()) {
            return;
        }
        socket->setProperty("answered", true);
        // Lines are split on '\n' and trimmed, which drops the '\r'. For "GET /a.png HTTP/1.1" the
        // path is "/a.png". Header names are lowercased, and lines with no colon, or one at the
        // start, are skipped.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        Request request;
        request.local = socket->localAddress();
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.path = QString::fromLatin1(first.value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
            }
        }
        request.host = QString::fromLatin1(request.headers.value("host"));
        m_requests.push_back(std::move(request));
        // The request is passed by index, not by reference, because later requests can reallocate
        // m_requests while timers and handlers for this one are still running.
        answer(socket, m_requests.size() - 1);
    });
}

void IconServer::answer(QSslSocket* socket, size_t index)
{
    const Request& request = m_requests[index];
    Answer answer;
    if (const auto found = m_routes.find({request.host, request.path}); found != m_routes.end()) {
        answer = found->second;
    } else {
        answer.status = 404;
        answer.type = "text/plain";
        answer.body = "not found";
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    if (!answer.type.isEmpty()) {
        head += "Content-Type: " + answer.type + "\r\n";
    }
    if (!answer.location.isEmpty()) {
        head += "Location: " + answer.location + "\r\n";
    }
    if (!answer.setCookie.isEmpty()) {
        head += "Set-Cookie: " + answer.setCookie + "\r\n";
    }
    // Content-Length counts the body plus the filler. Without it, the Connection: close header
    // leaves the client to read until the socket closes.
    if (answer.declareLength) {
        head += "Content-Length: " + QByteArray::number(answer.body.size() + answer.hugeBytes) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    // finish marks the request done and closes the socket, whose disconnected signal then deletes
    // it.
    auto finish = [this, socket, index] {
        m_requests[index].done = true;
        socket->disconnectFromHost();
    };
    // The timer is a child of the socket, so it goes when the socket goes. A 3-byte body with
    // dripMs 50 sends its bytes at ticks 1 to 3 and finishes at tick 4.
    if (answer.dripMs > 0) {
        auto* timer = new QTimer(socket);
        auto rest = std::make_shared<QByteArray>(answer.body);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, rest, index, finish] {
            if (rest->isEmpty()) {
                timer->stop();
                finish();
                return;
            }
            socket->write(rest->left(1));
            rest->remove(0, 1);
            ++m_requests[index].sent;
        });
        timer->start(answer.dripMs);
        return;
    }
    socket->write(answer.body);
    m_requests[index].sent += answer.body.size();
    // With no filler, the body written above is the whole answer.
    if (answer.hugeBytes <= 0) {
        finish();
        return;
    }
    // The filler goes out as the client takes it, so the server never holds the whole body.
    auto left = std::make_shared<qint64>(answer.hugeBytes);
    auto more = [this, socket, left, index, finish] {
        static const QByteArray chunk(64 * 1024, ' ');
        // Writes 64 KiB chunks only while less than 256 KiB waits in the plain and encrypted
        // buffers together, and only while connected.
        while (*left > 0 && socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * chunk.size() &&
               socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 n = std::min<qint64>(*left, chunk.size());
            socket->write(chunk.constData(), n);
            *left -= n;
            m_requests[index].sent += n;
        }
        // Setting left to -1 after the last byte keeps later encryptedBytesWritten signals from
        // calling finish a second time.
        if (*left == 0) {
            *left = -1;
            finish();
        }
    };
    // more runs again each time encrypted bytes leave; the direct call sends the first chunks.
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
    more();
}
