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

// The watcher tells sign-in failures apart by "AUTHENTICATIONFAILED" in the full textual form.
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
