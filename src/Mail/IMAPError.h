#pragma once

#include <QString>

#include <exception>
#include <string>

// The failures of an IMAP connection, thrown as exceptions out of its coroutines.
//
//   rejected         a tagged reply other than OK; carries the reply's whole text and the name of
//                    the command it answered. Its message is the reply after the tag and the status
//                    word.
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
// description() (also what()) is the full textual form, which holds a carried text verbatim. The
// mail watcher tells a refused sign-in from other refusals by the command, the status word and the
// response code of a rejection.
class IMAPError : public std::exception {
public:
    enum class Kind { rejected, closed, timeout, network, idleRejected, invalidResponse, notSent };

    // `command` is the refused command's name: its first word, upper-cased ("LOGIN",
    // "AUTHENTICATE", "EXAMINE"), with the second for a UID command ("UID FETCH"); empty when not
    // known. Never more of the command than that: a LOGIN line holds the password.
    static IMAPError rejected(QString reply, QString command = {});
    static IMAPError closed();
    static IMAPError timeout();
    static IMAPError network(QString systemMessage);
    static IMAPError idleRejected(QString reply);
    static IMAPError invalidResponse();
    static IMAPError notSent(QString message);

    Kind kind() const { return m_kind; }
    // The carried text: the server's reply, the system's message or the refusal; empty otherwise.
    const QString& text() const { return m_text; }
    // The name of the command a rejection answered; empty for other kinds, or when not known.
    const QString& command() const { return m_command; }
    // The status word of a rejection's reply, upper-cased ("NO", "BAD"); empty for other kinds.
    QString statusWord() const;
    // The response code of a rejection's reply: the first word inside the brackets that follow the
    // status word, upper-cased («C1 NO [UNAVAILABLE] Try later» gives "UNAVAILABLE"); empty when
    // the reply has none, and for other kinds.
    QString responseCode() const;
    // The user-facing message.
    QString message() const;
    // The full textual form, e.g. IMAPError.rejected("C5 NO [AUTHENTICATIONFAILED] Invalid").
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // The name of a command as rejected() wants it, from the command's text.
    static QString commandName(const QString& commandText);

    // The rejection message of a tagged reply: split at single blanks into at most three pieces,
    // empty pieces skipped, and take the last («C5 NO [X] y z» gives «[X] y z», «C5 BAD» "BAD").
    static QString rejectionMessage(const QString& reply);

private:
    IMAPError(Kind kind, QString text, QString command = {});

    Kind m_kind;
    QString m_text;
    QString m_command;
    std::string m_what;
};
