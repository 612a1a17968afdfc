#include "Mail/IMAPError.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The message of a rejection: the reply split at single blanks into at most three pieces (empty
// pieces skipped), and the last piece taken.
TEST(IMAPError, RejectionMessageIsTheReplyAfterTagAndStatus)
{
    const struct {
        QString reply;
        QString message;
    } cases[] = {
        {"C5 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)",
         "[AUTHENTICATIONFAILED] Invalid credentials (Failure)"},
        {"C5 BAD", "BAD"},
        {"C5 BAD ", "BAD"},
        {"C5", "C5"},
        {"", ""},
        {"  C5   NO  spaced  out", " spaced  out"},
        {"C5 NO x", "x"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(IMAPError::rejectionMessage(row.reply), row.message) << row.reply.toStdString();
        EXPECT_EQ(IMAPError::rejected(row.reply).message(), row.message);
    }
}

// The status word and response code of a rejection, which the watcher reads to tell a refused
// password from other refusals; other kinds have neither.
TEST(IMAPError, StatusWordAndResponseCodeOfARejection)
{
    const struct {
        QString reply;
        QString status;
        QString code;
    } cases[] = {
        {"C1 NO [AUTHENTICATIONFAILED] Authentication failed.", "NO", "AUTHENTICATIONFAILED"},
        {"C1 NO [UNAVAILABLE] Temporary authentication failure", "NO", "UNAVAILABLE"},
        {"C1 no [inuse] busy", "NO", "INUSE"},
        {"C3 NO [BADCHARSET (UTF-8)] charset", "NO", "BADCHARSET"},
        {"C1 NO [ALERT]", "NO", "ALERT"},
        {"C1 NO Login failed: authentication failure", "NO", ""},
        {"C1 NO LOGIN User name or passwd rejected", "NO", ""},
        {"C1 BAD [CLIENTBUG] syntax", "BAD", "CLIENTBUG"},
        {"C1 NO", "NO", ""},
        {"C1", "", ""},
    };
    for (const auto& row : cases) {
        const IMAPError error = IMAPError::rejected(row.reply, "LOGIN");
        EXPECT_EQ(error.statusWord(), row.status) << row.reply.toStdString();
        EXPECT_EQ(error.responseCode(), row.code) << row.reply.toStdString();
        EXPECT_EQ(error.command(), "LOGIN");
    }
    EXPECT_EQ(IMAPError::idleRejected("C7 NO [ALERT] no").responseCode(), "");
    EXPECT_EQ(IMAPError::network("[X] y").statusWord(), "");
    EXPECT_EQ(IMAPError::commandName(R"(login "user" "secret")"), "LOGIN");
    EXPECT_EQ(IMAPError::commandName("UID SEARCH UID 5:*"), "UID SEARCH");
}

// The server's own words about a failure, to show beside the application's: the human-readable
// text of a rejection or of the BYE before a close, without the response code (which is for the
// client), on one line and without its blank runs; the system's message of a network failure is
// not the server's.
TEST(IMAPError, ServerTextIsTheHumanReadablePartOfTheReply)
{
    const struct {
        IMAPError error;
        QString text;
    } cases[] = {
        {IMAPError::rejected("C1 NO [ALERT] Application-specific password required: "
                             "https://support.google.com/accounts/answer/185833 (Failure)"),
         "Application-specific password required: https://support.google.com/accounts/answer/185833 "
         "(Failure)"},
        {IMAPError::rejected("C1 NO [WEBALERT https://accounts.example/continue?x=1] Web login required."),
         "Web login required."},
        {IMAPError::rejected("C1 NO [EXPIRED] Password expired"), "Password expired"},
        {IMAPError::rejected("C1 NO Login failed."), "Login failed."},
        {IMAPError::rejected("C1 NO [ALERT]   two\tspaced   words  "), "two spaced words"},
        {IMAPError::rejected("C1 NO [ALERT]"), ""},
        {IMAPError::rejected("C1 NO"), ""},
        {IMAPError::closed("[UNAVAILABLE] Shutting down"), "Shutting down"},
        {IMAPError::closed("Autologout; idle for too long"), "Autologout; idle for too long"},
        {IMAPError::closed(), ""},
        {IMAPError::timeout(), ""},
        {IMAPError::network("Host not found"), ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(row.error.serverText(), row.text) << row.error.description().toStdString();
    }
}

// A failure without the server's words that hold what was sent while signing in keeps what tells
// the refusal apart: the tag, the status word and a response code of the protocol's, even when a
// short secret is a part of them. A code of the server's own that holds the secret goes too.
TEST(IMAPError, WithoutWhatWasSentARefusalIsStillToldApart)
{
    const struct {
        IMAPError error;
        QString sent;
        QString status;
        QString code;
        QString text;
    } cases[] = {
        {IMAPError::rejected("C1 NO [EXPIRED] Your password has expired", "LOGIN"), "x", "NO", "EXPIRED", ""},
        {IMAPError::rejected("C1 NO [AUTHENTICATIONFAILED] no", "LOGIN"), "no", "NO", "AUTHENTICATIONFAILED",
         ""},
        {IMAPError::rejected("C1 NO [UNAVAILABLE] Try again later", "LOGIN"), "a", "NO", "UNAVAILABLE", ""},
        {IMAPError::rejected("C1 BAD [HUNTER2] hunter2?", "LOGIN"), "Hunter2", "BAD", "", ""},
        {IMAPError::rejected("C1 NO [ALERT] Web login required", "LOGIN"), "secret-42", "NO", "ALERT",
         "Web login required"},
        {IMAPError::closed("Autologout; idle for too long"), "IDLE", "", "", ""},
    };
    for (const auto& row : cases) {
        const IMAPError kept = row.error.withoutAnyOf({row.sent});
        const std::string context = row.error.description().toStdString();
        EXPECT_EQ(kept.kind(), row.error.kind()) << context;
        EXPECT_EQ(kept.command(), row.error.command()) << context;
        EXPECT_EQ(kept.statusWord(), row.status) << context;
        EXPECT_EQ(kept.responseCode(), row.code) << context;
        EXPECT_EQ(kept.serverText(), row.text) << context;
    }
    EXPECT_FALSE(IMAPError::rejected("C1 BAD [HUNTER2] hunter2?")
                     .withoutAnyOf({"Hunter2"})
                     .description()
                     .contains("hunter2", Qt::CaseInsensitive));
}

TEST(IMAPError, FullFormCarriesTheTextVerbatim)
{
    const IMAPError rejected = IMAPError::rejected("C1 NO [AUTHENTICATIONFAILED] Authentication failed.");
    EXPECT_TRUE(rejected.description().contains("C1 NO [AUTHENTICATIONFAILED] Authentication failed."));
    EXPECT_STREQ(rejected.what(), rejected.description().toUtf8().constData());

    const struct {
        IMAPError error;
        QString message;
    } cases[] = {
        {IMAPError::closed(), "Connection closed"},
        {IMAPError::closed("Server shutting down"), "Connection closed: Server shutting down"},
        {IMAPError::timeout(), "Server stopped responding"},
        {IMAPError::network("The remote host closed the connection"),
         "The remote host closed the connection"},
        {IMAPError::idleRejected("C7 BAD Unknown command"), "Server does not support IDLE"},
        {IMAPError::invalidResponse(), "Server sent an invalid response"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(row.error.message(), row.message);
        EXPECT_FALSE(row.error.description().contains("AUTHENTICATIONFAILED"));
    }
}

} // namespace
