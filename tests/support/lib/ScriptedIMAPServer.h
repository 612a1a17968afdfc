#pragma once

// A TLS server on 127.0.0.1 that plays a script of exact bytes to the first client that connects,
// for what a real server will not do on demand: close in the middle of a line, send garbage, stall,
// send an oversized literal, refuse IDLE, answer NO. It runs on the test's own event loop.
//
// A script lists, line by line, what the server writes (S, raw) and what the client must write
// (C, compared byte for byte with its CRLF, so a wrong tag or a missing CRLF is a failure):
//
//   ScriptedIMAPServer server({
//       S("* OK ready"),
//       C("C1 LOGIN \"user\" \"secret\""),
//       S("C1 OK done"),
//       raw("* 1 FETCH (BODY[] {5}\r\nab"),  // exact bytes, no CRLF added
//       close(),                              // TLS close and end of the stream
//   });
//   IMAPConnection connection(server.host(), server.port(),
//                             IMAPTestPolicy::make(server.caCertificates()));
//   ...
//   EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join("\n").toStdString();
//   EXPECT_TRUE(server.finished());
//
// The server writes as the client reads (never more than about a MiB waits unsent in its socket),
// so a long run of lines reaches the client at the pace it reads them, as from a real server.
// A script that ends without close() leaves the connection open and silent (a stalled server).
// A client line that differs from the expected one is recorded in failures() and the connection is
// dropped. Everything the client wrote is in received(); what it wrote beyond the last expected
// line is in unexpected(). The server's certificate comes from a TestCA of its own, for
// "127.0.0.1" and "localhost".

#include "TestCA.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QStringList>

#include <memory>
#include <vector>

class ScriptedIMAPServer {
public:
    struct Step {
        enum class Kind { send, expect, close, pause };
        Kind kind;
        QByteArray bytes;
        int milliseconds = 0;
    };

    // The server writes `line` and CRLF.
    static Step S(const QByteArray& line) { return {Step::Kind::send, line + "\r\n"}; }
    // The server writes exactly these bytes.
    static Step raw(const QByteArray& bytes) { return {Step::Kind::send, bytes}; }
    // The client must write exactly `line` and CRLF next.
    static Step C(const QByteArray& line) { return {Step::Kind::expect, line}; }
    // The server ends the connection.
    static Step close() { return {Step::Kind::close, {}}; }
    // The server waits before its next step.
    static Step pause(int milliseconds) { return {Step::Kind::pause, {}, milliseconds}; }

    explicit ScriptedIMAPServer(std::vector<Step> script);
    // Serves a certificate of `ca` for these addresses instead (a wrong host, another authority).
    ScriptedIMAPServer(std::vector<Step> script, const TestCA& ca, const QStringList& ipAddresses,
                       const QStringList& dnsNames);
    ~ScriptedIMAPServer();
    ScriptedIMAPServer(const ScriptedIMAPServer&) = delete;
    ScriptedIMAPServer& operator=(const ScriptedIMAPServer&) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;
    // The authority of the server's own certificate, for the client's test policy.
    QList<QSslCertificate> caCertificates() const;

    bool connected() const; // a client connected
    bool finished() const;  // every step was played
    QStringList failures() const;
    QByteArray received() const;
    QByteArray unexpected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
