#pragma once

// The only way to give an IMAPConnection another trust or sign-in policy than the application's,
// and it exists only in the tests: trust a TestCA (the Dovecot and scripted test servers), let a
// local test server receive XOAUTH2, and shrink every time limit so watchdog tests finish at once.
//
//   IMAPConnection connection(host, port, IMAPTestPolicy::make(server.caCertificates()));
//   IMAPTestPolicy::make(dovecot.caCertificates(), dovecot.host());   // XOAUTH2 to 127.0.0.1
//   IMAPTestPolicy::make(cas, {}, 0.01);                                // 30 s limits become 0.3 s
//   MailConnectionFactory factory = IMAPTestPolicy::factory(host, port, policy); // for the watcher
//
// Header-only and linked into no library of the application, so the shipped program has no code
// path that weakens certificate checks or sends a Google token elsewhere.

#include "Mail/IMAPConnection.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>

class IMAPTestPolicy {
public:
    static IMAPConnection::Policy make(QList<QSslCertificate> caCertificates, QString oauthHost = {},
                                       double timeScale = 1.0)
    {
        IMAPConnection::Policy policy;
        policy.m_caCertificates = std::move(caCertificates);
        policy.m_oauthHost = std::move(oauthHost);
        policy.m_timeScale = timeScale;
        return policy;
    }

    static MailConnectionFactory factory(QString host, quint16 port, IMAPConnection::Policy policy)
    {
        return [host, port, policy]() -> std::unique_ptr<MailConnection> {
            return std::make_unique<IMAPConnection>(host, port, policy);
        };
    }
};
