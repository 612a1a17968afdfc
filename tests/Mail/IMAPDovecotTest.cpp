// The IMAP client against a real Dovecot: sign-in both ways, the mailbox operations on mail
// delivered into its Maildir, and that reading leaves every mail unread.

#include "Mail/IMAPConnection.h"
#include "System/Secrets.h"

#include "Dovecot.h"
#include "IMAPTestPolicy.h"
#include "Outcome.h"
#include "QtPrinters.h"
#include "TestMail.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using Kind = IMAPError::Kind;
using TestSupport::outcome;
using TestSupport::outcomeVoid;

using TestSupport::testMail;

// Fixture for tests that talk to one shared Dovecot. SetUp empties its inbox so every test starts
// with no mail. The UID expectations below depend on that: three deliveries are expected as UIDs
// 1, 2 and 3.
class IMAPDovecotTest : public ::testing::Test {
protected:
    // A reference to one process-wide server, so anything a test leaves behind is shared with
    // later tests; TearDown undoes the keyring items and the Google sign-in hook that tests
    // install.
    Dovecot& server = Dovecot::shared();

    void SetUp() override { server.clearInbox(); }

    // Builds a connection that is not yet signed in; timeScale goes into the test policy, where
    // 0.1 shortens the command watchdog from 30 s to 3 s and an idle(5) renewal to 0.5 s.
    std::unique_ptr<IMAPConnection> connection(double timeScale = 1.0)
    {
        return std::make_unique<IMAPConnection>(
            server.host(), server.port(),
            IMAPTestPolicy::make(server.caCertificates(), server.host(), timeScale));
    }

    // Signed in with the stored password and INBOX examined, as the mailbox operations expect.
    std::unique_ptr<IMAPConnection> examined()
    {
        // openInbox takes the account rather than an IMAPAuth and looks the secret up itself, so
        // the password has to be in the keyring under the account's credential key first.
        Secrets::setBlocking(server.password(), account().credentialKey());
        auto opened = connection();
        const auto responses = outcome(opened->openInbox(account()));
        // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
        // returning void; on failure the server log shows why sign-in failed, and the caller's
        // next assertion then fails.
        EXPECT_TRUE(responses.value) << server.log().toStdString();
        return opened;
    }

    // Removes both the password item and the Google refresh-token item, so a secret stored by one
    // case cannot be picked up by the next.
    void forgetSecrets()
    {
        Secrets::removeBlocking(account().credentialKey());
        Secrets::removeBlocking(account().credentialKey() + MailAccount::googleSuffix);
    }

    // Also clears the Google sign-in hook, so an exchange function set by one test is not called
    // in another.
    void TearDown() override
    {
        forgetSecrets();
        MailAccount::setGoogleSignIn({});
    }

    // The fixed id makes sourceKey predictable for the fetch test. Host, port and user come from
    // the server, so credentialKey matches what examined() stores.
    MailAccount account() const
    {
        MailAccount account;
        account.id = QUuid("{0f8e4c1a-3b2d-4e5f-9a6b-7c8d9e0f1a2b}");
        account.label = "Test Mail";
        account.host = server.host();
        account.port = server.port();
        account.user = server.user();
        return account;
    }
};

// Each row signs in on a fresh connection, then checks the capabilities the server lists after
// authentication.
TEST_F(IMAPDovecotTest, SignsInWithPasswordAndWithXoauth2)
{
    const struct {
        const char* name;
        IMAPAuth auth;
    } cases[] = {
        {"LOGIN", IMAPAuth::password(server.password())},
        {"XOAUTH2", IMAPAuth::oauth(server.token())},
    };
    for (const auto& row : cases) {
        auto client = connection();
        const auto opened = outcomeVoid(client->open(server.user(), row.auth));
        ASSERT_TRUE(opened.finished) << row.name;
        // gtest evaluates the streamed message only when the expectation fails, so errorAs is
        // dereferenced only when there is an error.
        EXPECT_FALSE(opened.error) << row.name << ": "
                                   << opened.errorAs<IMAPError>()->description().toStdString();
        EXPECT_TRUE(client->capabilities().contains("IDLE")) << row.name;
        EXPECT_TRUE(client->capabilities().contains("IMAP4REV1")) << row.name;
        client->close();
    }
}

// The account's own way in: a Google account exchanges its stored refresh token (a stand-in for
// Google's endpoint answers with the server's test token) and signs in with XOAUTH2.
QCoro::Task<QString> testAccessToken(QString refresh)
{
    // Returns the server's real token only for the exact refresh secret the Google row stores; any
    // other value yields a token Dovecot rejects. The row therefore passes only if openInbox
    // exchanged the stored refresh token.
    co_return refresh == "refresh-for-dovecot" ? Dovecot::shared().token() : QString("wrong");
}

TEST_F(IMAPDovecotTest, OpenInboxUsesTheAccountsCredential)
{
    // Installs testAccessToken as the exchange; the second member is left empty.
    MailAccount::setGoogleSignIn({testAccessToken, {}});
    server.deliver(testMail("Hello", "Body."));
    // The Google row stores under credentialKey() + "#google", so it signs in only if that is
    // where the account reads its refresh token.
    const struct {
        const char* name;
        std::optional<bool> google;
        const char* key;
        QString secret;
    } cases[] = {
        {"app password", std::nullopt, "", server.password()},
        {"Google", true, "#google", "refresh-for-dovecot"},
    };
    for (const auto& row : cases) {
        MailAccount signingIn = account();
        signingIn.googleSignIn = row.google;
        Secrets::setBlocking(row.secret, signingIn.credentialKey() + row.key);
        auto client = connection();
        const auto responses = outcome(client->openInbox(signingIn));
        ASSERT_TRUE(responses.value) << row.name << ": "
                                     << responses.errorAs<IMAPError>()->description().toStdString();
        EXPECT_TRUE(client->uidValidity()) << row.name;
        // numberAfter pulls the number following "UIDNEXT " from the EXAMINE replies; finding one
        // shows the inbox really was examined.
        EXPECT_TRUE(IMAPConnection::numberAfter(*responses.value, "UIDNEXT ")) << row.name;
        client->close();
        // Clearing secrets per row stops the Google row from falling back to the password stored
        // by the first row.
        forgetSecrets();
    }
    // Shows the Google row really authenticated with XOAUTH2 rather than falling back to LOGIN.
    EXPECT_TRUE(server.log().contains("method=XOAUTH2"));
}

// Includes an OAuth token sent through LOGIN, which must also be refused. Every row must come back
// as kind rejected, with the response code leading the message.
TEST_F(IMAPDovecotTest, WrongSecretIsRejectedAsAnAuthenticationFailure)
{
    const struct {
        const char* name;
        IMAPAuth auth;
    } cases[] = {
        {"wrong password", IMAPAuth::password("not the password")},
        {"token given as password", IMAPAuth::password(server.token())},
        {"wrong token", IMAPAuth::oauth("ya29.expired")},
    };
    for (const auto& row : cases) {
        auto client = connection();
        const auto opened = outcomeVoid(client->open(server.user(), row.auth));
        ASSERT_TRUE(opened.finished) << row.name;
        const auto error = opened.errorAs<IMAPError>();
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(error->kind(), Kind::rejected) << row.name;
        EXPECT_TRUE(error->message().startsWith("[AUTHENTICATIONFAILED]"))
            << row.name << ": " << error->message().toStdString();
        EXPECT_TRUE(error->description().contains("AUTHENTICATIONFAILED")) << row.name;
        client->close();
    }
}

TEST_F(IMAPDovecotTest, ExamineSearchAndFetchDeliveredMail)
{
    const QDateTime arrival = QDateTime::fromString("2026-12-07T08:05:01Z", Qt::ISODate);
    // The second argument to deliver is checked later as the fetched message's date.
    server.deliver(testMail("Your code",
                        "Your verification code is 482913.\r\nOr open https://service.example/verify?t=abc",
                        "<a@service.example>"),
                   arrival);
    server.deliver(testMail("Second", "Another mail.", "<b@service.example>"), arrival.addSecs(60));
    server.deliver(testMail("Third", "And one more.", "<c@service.example>"), arrival.addSecs(120));

    auto client = examined();
    ASSERT_TRUE(client->uidValidity());
    EXPECT_GT(*client->uidValidity(), 0);

    const auto found = outcome(client->search("ALL"));
    ASSERT_TRUE(found.value);
    ASSERT_EQ(*found.value, (std::vector<qint64>{1, 2, 3}));
    const auto since = outcome(client->search("UID 2:*"));
    ASSERT_TRUE(since.value);
    EXPECT_EQ(*since.value, (std::vector<qint64>{2, 3}));

    // The UIDs are asked for out of order, as {3, 1}, to check that results come back in mailbox
    // order.
    const auto fetched = outcome(client->fetch({3, 1}, account()));
    ASSERT_TRUE(fetched.finished);
    ASSERT_TRUE(fetched.value) << fetched.errorAs<IMAPError>()->description().toStdString();
    ASSERT_EQ(fetched.value->size(), 2u);
    const QString validity = QString::number(*client->uidValidity());
    // Dovecot answers in mailbox order, whatever order the UIDs were asked in.
    const IncomingMessage& first = (*fetched.value)[0];
    // messageID is the UIDVALIDITY, a colon and the UID; a validity of 1234 would give "1234:1".
    EXPECT_EQ(first.messageID, validity + ":1");
    EXPECT_EQ(first.date, arrival);
    EXPECT_TRUE(first.isMail);
    // sourceKey is the fixture's id in upper case without braces.
    EXPECT_EQ(first.sourceKey, "0F8E4C1A-3B2D-4E5F-9A6B-7C8D9E0F1A2B");
    EXPECT_EQ(first.sourceLabel, "Test Mail");
    EXPECT_TRUE(first.text.contains("Your verification code is 482913."));
    EXPECT_EQ(first.subject, "Your code");
    EXPECT_EQ(first.senderName, "Example Service");
    EXPECT_EQ(first.senderID, "noreply@service.example");
    // The only URL in the body becomes the single link.
    ASSERT_EQ(first.links.size(), 1u);
    EXPECT_EQ(first.links[0].url, "https://service.example/verify?t=abc");
    const IncomingMessage& second = (*fetched.value)[1];
    EXPECT_EQ(second.messageID, validity + ":3");
    EXPECT_EQ(second.date, arrival.addSecs(120));
    client->close();
}

// EXAMINE and BODY.PEEK leave every mail unread. The control case shows the check would see it:
// a plain BODY[] fetch on a mailbox opened with SELECT does set \Seen.
TEST_F(IMAPDovecotTest, FetchingLeavesMailUnread)
{
    server.deliver(testMail("One", "First body."));
    server.deliver(testMail("Two", "Second body."));
    auto client = examined();
    const auto fetched = outcome(client->fetch({1, 2}, account()));
    ASSERT_TRUE(fetched.value);
    EXPECT_EQ(fetched.value->size(), 2u);
    // A raw FLAGS fetch on the same EXAMINE session shows no message has gained \Seen.
    const auto flags = outcome(client->command("FETCH 1:* (FLAGS)", 30));
    ASSERT_TRUE(flags.value);
    for (const IMAPResponse& response : *flags.value) {
        EXPECT_FALSE(response.text.contains("\\Seen")) << response.text.toStdString();
    }
    client->close();
    // The server's own count confirms this independently of what the client was told.
    EXPECT_EQ(server.seenCount(), 0);

    // Control case on a second connection: SELECT opens the mailbox read-write and BODY[] without
    // PEEK marks the mail read.
    auto reader = connection();
    ASSERT_FALSE(outcomeVoid(reader->open(server.user(), IMAPAuth::password(server.password()))).error);
    ASSERT_TRUE(outcome(reader->command("SELECT INBOX", 30)).value);
    ASSERT_TRUE(outcome(reader->command("UID FETCH 1 (BODY[])", 30)).value);
    reader->close();
    // Polled for up to 5 s instead of checked once, giving the server time to record the flag
    // after the reader closes.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return server.seenCount() == 1; }, std::chrono::seconds(5)));
}

TEST_F(IMAPDovecotTest, LargeMailIsCutAtTheFetchLimit)
{
    QByteArray body;
    // Each line is 74 bytes (two 36-character runs and CRLF), appended until the body reaches
    // 400,000 bytes, well past the 262,144-byte fetch limit.
    while (body.size() < 400'000) {
        body += "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\r\n";
    }
    body += "END-OF-THE-LONG-MAIL";
    server.deliver(testMail("Large", "START-OF-THE-LONG-MAIL\r\n" + body));
    auto client = examined();
    // Partial fetch <0.262144> asks for octets 0 to 262,143; the 90 s timeout allows for the
    // larger transfer.
    const auto replied = outcome(client->command("UID FETCH 1 (UID INTERNALDATE BODY.PEEK[]<0.262144>)", 90));
    ASSERT_TRUE(replied.value);
    ASSERT_EQ(replied.value->size(), 1u);
    ASSERT_EQ((*replied.value)[0].literals.size(), 1u);
    EXPECT_EQ((*replied.value)[0].literals[0].size(), 262'144);
    // The parser gets the cut mail: its start, not its end.
    const auto fetched = outcome(client->fetch({1}, account()));
    ASSERT_TRUE(fetched.value);
    ASSERT_EQ(fetched.value->size(), 1u);
    EXPECT_EQ((*fetched.value)[0].subject, "Large");
    EXPECT_TRUE((*fetched.value)[0].text.contains("START-OF-THE-LONG-MAIL"));
    EXPECT_FALSE((*fetched.value)[0].text.contains("END-OF-THE-LONG-MAIL"));
    client->close();
}

TEST_F(IMAPDovecotTest, IdleReturnsWhenMailArrives)
{
    server.deliver(testMail("Before", "Already there."));
    auto client = examined();
    // EXAMINE reported the count, so the first IDLE returns at once; the second really idles.
    const auto first = outcomeVoid(client->idle(540), std::chrono::seconds(2));
    ASSERT_TRUE(first.finished);
    EXPECT_FALSE(first.error);
    // Fires 200 ms into the second IDLE on the client's event loop, so mail arrives while the
    // connection is really idling.
    QTimer::singleShot(200, client.get(), [this] { server.deliver(testMail("New", "Your code is 771204.")); });
    const auto second = outcomeVoid(client->idle(540), std::chrono::seconds(10));
    ASSERT_TRUE(second.finished);
    EXPECT_FALSE(second.error);
    // The mail delivered during IDLE is the second one, so it gets UID 2.
    const auto found = outcome(client->search("UID 2:*"));
    ASSERT_TRUE(found.value);
    EXPECT_EQ(*found.value, (std::vector<qint64>{2}));
    client->close();
}

TEST_F(IMAPDovecotTest, IdleRenewalEndsIdleNormally)
{
    auto client = connection(0.1);
    ASSERT_FALSE(outcomeVoid(client->open(server.user(), IMAPAuth::password(server.password()))).error);
    ASSERT_TRUE(outcome(client->command("EXAMINE INBOX", 30)).value);
    ASSERT_FALSE(outcomeVoid(client->idle(540)).error);                         // the EXISTS of EXAMINE
    const auto renewed = outcomeVoid(client->idle(5), std::chrono::seconds(5)); // DONE after 0.5 s
    ASSERT_TRUE(renewed.finished);
    EXPECT_FALSE(renewed.error);
    // NOOP confirms the connection still answers commands after an IDLE renewal.
    const auto after = outcome(client->command("NOOP", 30));
    EXPECT_TRUE(after.value);
    client->close();
}

// A server process that stops answering in the middle of a session: the command's watchdog ends
// the wait (30 s, scaled to 3 s here) and the connection is dropped.
TEST_F(IMAPDovecotTest, StoppedServerTimesOut)
{
    auto client = connection(0.1);
    ASSERT_FALSE(outcomeVoid(client->open(server.user(), IMAPAuth::password(server.password()))).error);
    // SIGSTOP freezes Dovecot's session processes, so the socket stays open but nothing replies;
    // that yields a timeout rather than a closed connection.
    const std::vector<pid_t> sessions = server.sessionProcesses();
    ASSERT_FALSE(sessions.empty());
    for (const pid_t pid : sessions) {
        ::kill(pid, SIGSTOP);
    }
    const auto replied = outcome(client->command("NOOP", 30), std::chrono::seconds(10));
    // Processes are resumed before any ASSERT can return early, so a failure here does not leave
    // the shared server frozen for later tests.
    for (const pid_t pid : sessions) {
        ::kill(pid, SIGCONT);
    }
    ASSERT_TRUE(replied.finished);
    ASSERT_TRUE(replied.errorAs<IMAPError>());
    EXPECT_EQ(replied.errorAs<IMAPError>()->kind(), Kind::timeout);
}

} // namespace
