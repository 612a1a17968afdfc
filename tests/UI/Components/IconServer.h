#pragma once

// A scripted HTTPS server for the icon store's tests: QSslServer with a TestCA certificate for the
// test names, listening on one port on several loopback addresses. Answers are scripted per Host and
// path (status, type, body, redirect, cookie, a slow drip, a huge body); every request is recorded
// with its headers and the bytes the server managed to send before the client let go.

#include "TestCA.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <vector>

class QSslServer;
class QSslSocket;

class IconServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray type;
        QByteArray body;
        QByteArray location;
        QByteArray setCookie;
        qint64 hugeBytes = 0;      // this many filler bytes follow the body
        bool declareLength = true; // a Content-Length header (else the answer ends at the close)
        int dripMs = 0;            // the body one byte at a time, one every dripMs
    };
    struct Request {
        QHostAddress local; // the address the client connected to
        QString host;
        QString path;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        qint64 sent = 0;                       // body bytes written to the socket
        bool done = false;                     // the whole answer went out
    };

    // One listener per address, all on the same free port.
    IconServer(const QStringList& names, const QList<QHostAddress>& addresses);
    ~IconServer() override;

    quint16 port() const { return m_port; }
    QSslCertificate caCertificate() const { return m_ca.certificate(); }

    void route(const QString& host, const QString& path, Answer answer);
    void clear();
    const std::deque<Request>& requests() const { return m_requests; }
    std::vector<QString> requested(const QHostAddress& local = {}) const; // "host path", in order

private:
    void serve(QSslSocket* socket);
    void answer(QSslSocket* socket, size_t index);

    TestCA m_ca;
    std::vector<std::unique_ptr<QSslServer>> m_servers;
    quint16 m_port = 0;
    std::map<std::pair<QString, QString>, Answer> m_routes;
    std::deque<Request> m_requests;
};
