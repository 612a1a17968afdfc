#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <exception>
#include <string>

// The failures of an IMAP connection, thrown as exceptions out of its coroutines.
//
//   rejected         a tagged reply other than OK; carries the reply's whole text and the name of
//                    the command it answered. Its message is the reply after the tag and the status
//                    word.
//   closed           the server ended the stream, or the connection was cancelled while it was
//                    being set up: "Connection closed"; carries the text of the BYE the server sent
//                    before it ended the stream, if it sent one, and its message then says why
//                    ("Connection closed: Server shutting down").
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
//
// The server's words in a message are outside text: on one line, without controls and cut to
// shownCharacters. A connection takes them out altogether (withoutAnyOf) when they hold what it
// sent while signing in.
class IMAPError : public std::exception {
public:
    enum class Kind { rejected, closed, timeout, network, idleRejected, invalidResponse, notSent };

    // `command` is the refused command's name: its first word, upper-cased ("LOGIN",
    // "AUTHENTICATE", "EXAMINE"), with the second for a UID command ("UID FETCH"); empty when not
    // known. Never more of the command than that: a LOGIN line holds the password.
    static IMAPError rejected(QString reply, QString command = {});
    // `farewell` is the text of the server's BYE, after "* BYE "; empty when none came.
    static IMAPError closed(QString farewell = {});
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
    // The server's own words about the failure, to show beside the application's: the
    // human-readable text of a rejection (after the tag, the status word and a response code) or of
    // the BYE before a close (after its response code), on one line, blank runs made one blank, cut
    // to shownCharacters. Empty when the server said nothing more, and for the other kinds.
    QString serverText() const;
    // The same failure without any of the server's words when they hold one of these texts (what was
    // sent while signing in: the password, the token, the forms they went out in), compared without
    // regard to letter case; a rejection keeps its tag, status word and response code, so it is still
    // told apart as before (all but a response code of the server's own that holds one of them).
    IMAPError withoutAnyOf(const QStringList& sent) const;
    // The full textual form, e.g. IMAPError.rejected("C5 NO [AUTHENTICATIONFAILED] Invalid").
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // The name of a command as rejected() wants it, from the command's text.
    static QString commandName(const QString& commandText);

    // The rejection message of a tagged reply: split at single blanks into at most three pieces,
    // empty pieces skipped, and take the last («C5 NO [X] y z» gives «[X] y z», «C5 BAD» "BAD").
    static QString rejectionMessage(const QString& reply);

    // How many characters of the server's words a message shows.
    static constexpr std::size_t shownCharacters = 200;

private:
    IMAPError(Kind kind, QString text, QString command = {});

    Kind m_kind;
    QString m_text;
    QString m_command;
    std::string m_what;
};
