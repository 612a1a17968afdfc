#pragma once

// A small plain-text mail from a service to the Dovecot test user, as the IMAP tests deliver it.

#include <QByteArray>

namespace TestSupport {

inline QByteArray testMail(const QByteArray& subject, const QByteArray& body,
                           const QByteArray& messageID = "<1@example.org>")
{
    return "From: Example Service <noreply@service.example>\r\n"
           "To: tester@example.org\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "Message-ID: " +
           messageID +
           "\r\n"
           "Date: Mon, 7 Dec 2026 09:05:01 +0100\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n" +
           body + "\r\n";
}

} // namespace TestSupport
