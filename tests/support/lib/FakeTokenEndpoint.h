/*
 * Each accepted connection keeps its own byte buffer; every readyRead appends to it and parses
 * only once the blank line ending the headers and the Content-Length bytes after it have arrived.
 * The parsed request is pushed to the public `requests` before `answer` is asked, so a test sees
 * held requests too. A reply goes out with Connection: close, then the socket is disconnected,
 * which deletes it; a held socket stays open until the peer leaves.
 */
#pragma once

// Google's token endpoint played over HTTP on 127.0.0.1 (any free port): it records every request
// (request line, headers, the decoded form) and answers as the test's `answer` says, or holds the
// request unanswered. Point GoogleOAuthTestEnvironment's tokenEndpoint at url().

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FakeTokenEndpoint {
public:
    struct Request {
        QByteArray requestLine;
        std::map<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        std::vector<std::pair<QString, QString>> form; // decoded, in order

        QString field(const QString& name) const
        {
            for (const auto& [key, value] : form) {
                if (key == name) {
                    return value;
                }
            }
            return {};
        }
        std::map<QString, QString> fields() const { return {form.begin(), form.end()}; }
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    // Nothing: hold the request unanswered.
    using Answer = std::function<std::optional<Reply>(const Request&)>;

    FakeTokenEndpoint()
    {
        // Port 0 lets the system pick a free port; url() reads it back from serverPort(), which
        // stays 0 if listening failed.
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal may stand for several waiting sockets, so the loop drains
            // them all.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                accept(socket);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/token").arg(m_server.serverPort()); }

    std::vector<Request> requests;
    Answer answer;

private:
    void accept(QTcpSocket* socket)
    {
        // Shared so the readyRead lambda keeps one connection's bytes across calls.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                return;
            }
            Request request;
            // Lines are split on '\n' alone; trimmed() strips the '\r' left on each.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            request.requestLine = lines.value(0).trimmed();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
            }
            // A request without Content-Length reads as 0, because operator[] inserts an empty
            // value, so the headers alone are enough. With headers ending at index 100 and a
            // length of 30, parsing waits until the buffer holds 134 bytes.
            const qsizetype length = request.headers["content-length"].toLongLong();
            if (buffer->size() < headerEnd + 4 + length) {
                return;
            }
            request.body = buffer->mid(headerEnd + 4, length);
            for (const QByteArray& piece : request.body.split('&')) {
                const qsizetype equals = piece.indexOf('=');
                request.form.emplace_back(
                    QString::fromUtf8(QByteArray::fromPercentEncoding(piece.left(equals))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(piece.mid(equals + 1))));
            }
            // Cleared so bytes arriving later on this connection start a new request.
            buffer->clear();
            requests.push_back(request);
            // With no `answer` set, every request gets a default Reply: status 200 with an empty
            // JSON-typed body.
            if (std::optional<Reply> reply = answer ? answer(request) : std::optional<Reply>(Reply{})) {
                socket->write("HTTP/1.1 " + QByteArray::number(reply->status) +
                              " Whatever\r\nContent-Type: " + reply->contentType +
                              "\r\nContent-Length: " + QByteArray::number(reply->body.size()) +
                              "\r\nConnection: close\r\n\r\n" + reply->body);
                socket->disconnectFromHost();
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
};
