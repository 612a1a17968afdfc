#pragma once

#include <QString>

#include <exception>
#include <string>

// The failures of an IMAP connection, thrown as exceptions out of its coroutines.
//
//   rejected         a tagged reply other than OK; carries the reply's whole text. Its message is
//                    the reply after the tag and the status word.
//   closed           the server ended the stream, or the connection was cancelled while it was
//                    being set up: "Connection closed".
//   timeout          a watchdog gave up on the connection: "Server stopped responding".
//   network          the transport's own failure (TLS, resolution, refused connection, a cancelled
//                    receive); carries the system's message, which is also the user-facing one.
//   idleRejected     the server answered IDLE with a tagged NO or BAD instead of a continuation, so
//                    the caller can poll instead: "Server does not support IDLE".
//   invalidResponse  the server sent a line, literal or response beyond the reader's bounds, or a
//                    literal marker that cannot be read; the connection is dropped:
//                    "Server sent an invalid response".
//   notSent          refused here before anything went out (a line break in a credential or
//                    command, a port that cannot exist, a Google token for another host); carries
//                    the fixed message.
//
// description() (also what()) is the full textual form, which holds a carried text verbatim: the
// mail watcher looks for "AUTHENTICATIONFAILED" in it.
class IMAPError : public std::exception {
public:
    enum class Kind { rejected, closed, timeout, network, idleRejected, invalidResponse, notSent };

    static IMAPError rejected(QString reply);
    static IMAPError closed();
    static IMAPError timeout();
    static IMAPError network(QString systemMessage);
    static IMAPError idleRejected(QString reply);
    static IMAPError invalidResponse();
    static IMAPError notSent(QString message);

    Kind kind() const { return m_kind; }
    // The carried text: the server's reply, the system's message or the refusal; empty otherwise.
    const QString& text() const { return m_text; }
    // The user-facing message.
    QString message() const;
    // The full textual form, e.g. IMAPError.rejected("C5 NO [AUTHENTICATIONFAILED] Invalid").
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // The rejection message of a tagged reply: split at single blanks into at most three pieces,
    // empty pieces skipped, and take the last («C5 NO [X] y z» gives «[X] y z», «C5 BAD» "BAD").
    static QString rejectionMessage(const QString& reply);

private:
    IMAPError(Kind kind, QString text);

    Kind m_kind;
    QString m_text;
    std::string m_what;
};
