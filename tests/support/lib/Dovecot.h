#pragma once

// A real IMAP server for integration tests: a private Dovecot 2.3 (Debian's dovecot-imapd) on
// 127.0.0.1, at a free port chosen at run time, speaking TLS from the first byte with a certificate
// of a TestCA made for the run. Everything it needs (configuration, base_dir, state_dir, its own
// instance_name, logs, the Maildir) lives in one temporary folder, so it runs as root (CI; the mail
// processes then run as "nobody") and as a normal user alike. The auth-failure penalty is off, so a
// wrong password does not slow the next sign-in down.
//
// One instance per test binary: Dovecot starts in well under a second but needs a second or two to
// stop. Dovecot::shared() starts it on first use; it stops when the test binary exits (and with the
// binary, should that die first: the server is told to quit when its parent goes away).
//
//   Dovecot& server = Dovecot::shared();
//   server.clearInbox();                                   // start from an empty INBOX
//   server.deliver(mailBytes, arrival);                    // arrival becomes the INTERNALDATE
//   IMAPConnection connection(server.host(), server.port(),
//                             IMAPTestPolicy::make(server.caCertificates(), server.host()));
//   co_await connection.open(server.user(), IMAPAuth::password(server.password()));
//   // or IMAPAuth::oauth(server.token()) for XOAUTH2 (a passwd-file passdb restricted to the
//   // xoauth2 and oauthbearer mechanisms accepts this fixed token; any other gets the "+" error
//   // continuation and then NO [AUTHENTICATIONFAILED])
//   server.seenCount();                                    // mails that carry \Seen
//
// Stalls can be made with kill -STOP on the session's processes (pids in sessionProcesses()), or on
// the whole server with pause().

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <sys/types.h>
#include <vector>

class Dovecot {
public:
    static Dovecot& shared();

    Dovecot();
    ~Dovecot();
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;
    QList<QSslCertificate> caCertificates() const;

    QString user() const { return QStringLiteral("tester@example.org"); }
    QString password() const { return QStringLiteral("correct horse battery"); }
    QString token() const { return QStringLiteral("ya29.varnolet-test-token"); }

    // Puts one mail into INBOX as a new message; a valid `arrival` becomes its INTERNALDATE.
    void deliver(const QByteArray& mail, const QDateTime& arrival = {});
    // Removes every mail and Dovecot's indexes of the mailbox (so UIDs and UIDVALIDITY start over).
    void clearInbox();
    // Mails whose Maildir flags hold \Seen ("S" after ":2,").
    int seenCount() const;
    int mailCount() const;

    // The pids of the running imap and imap-login processes (for kill -STOP / -CONT).
    std::vector<pid_t> sessionProcesses() const;
    // Whether a session waits in IDLE: each imap process's title names the command it is running
    // ("dovecot/imap [user 127.0.0.1 IDLE]"), the server's own word that the client reached it.
    bool idling() const;

    QString log() const;
    void stop();
    // Stops the server and starts it again on the same port, with the same mailbox and indexes (so
    // UIDs and UIDVALIDITY stay).
    void restart();
    // Stops every process of the server (kill -STOP) and lets them go on again (kill -CONT): while
    // paused the port still accepts connections, but nothing answers on them.
    void pause();
    void resume();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
