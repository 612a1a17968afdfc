#pragma once

// A certificate authority made fresh by a test run (OpenSSL, P-256, SHA-256), and the server
// certificates it signs. A TLS client under test trusts only this authority, handed to it through
// the client's test policy, so a test server on 127.0.0.1 passes the normal verification of the
// chain and the host name, while a certificate from another TestCA, or for another host, fails it.
//
//   TestCA ca;                                              // the authority
//   TestCA::Issued server = ca.issue({"127.0.0.1"}, {"localhost"});
//   QList<QSslCertificate> trusted = {ca.certificate()};    // for the client
//   server.certificatePem / server.keyPem                  // for Dovecot's ssl_cert / ssl_key
//   server.certificate / server.key                        // for a Qt TLS server

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

#include <memory>

class TestCA {
public:
    struct Issued {
        QByteArray certificatePem;
        QByteArray keyPem;
        QSslCertificate certificate;
        QSslKey key;
    };

    // A new authority, "Varnolet Test CA", valid from an hour ago for two days.
    TestCA();
    ~TestCA();
    TestCA(const TestCA&) = delete;
    TestCA& operator=(const TestCA&) = delete;

    QSslCertificate certificate() const;
    QByteArray certificatePem() const;

    // A server certificate for these IP addresses and DNS names (its subject alternative names).
    Issued issue(const QStringList& ipAddresses, const QStringList& dnsNames = {}) const;

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
};
