// The mail account sheet on the model over recording services, on Xvfb with the real keyring and
// Google sign-in on its test environment (a loopback listener, a browser that never answers).

#include "UI/Settings/AccountEditorWidget.h"
#include "UI/Settings/AddAccountSheetWidget.h"

#include "System/Secrets.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "FakeTokenEndpoint.h"
#include "GoogleOAuthTestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;

class AccountSheetsTest : public ModelFixture {
protected:
    void SetUp() override
    {
        unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        Secrets::setBlocking("client id", "google.client-id");
        Secrets::setBlocking("client secret", "google.client-secret");
    }
    void TearDown() override
    {
        for (const QString& key : written)
            Secrets::removeBlocking(key);
        Secrets::removeBlocking("google.client-id");
        Secrets::removeBlocking("google.client-secret");
    }
    QString key(const QString& k)
    {
        written << k;
        return k;
    }
    std::unique_ptr<AccountEditorWidget> open(const MailAccount& account, GoogleOAuth::Environment environment = {})
    {
        auto editor = std::make_unique<AccountEditorWidget>(m(), account, nullptr, std::move(environment));
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        return editor;
    }

    QString unique;
    QStringList written;
};

TEST_F(AccountSheetsTest, CancelStopsTheSignInAndNothingFollows)
{
    const MailAccount account = MailAccount::guess("cancel-" + unique + "@gmail.com");
    const QString tokenKey = key(account.credentialKey() + MailAccount::googleSuffix);
    std::optional<QUrl> opened;
    auto editor = open(account, GoogleOAuthTestEnvironment::make({.browser = [&](const QUrl& url) { opened = url; }}));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return editor->signInButton()->isEnabled(); }))
        << "the Google client check never answered";
    editor->signIn();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return opened.has_value(); }));
    const QUrl redirect(QUrlQuery(*opened).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    ASSERT_GT(redirect.port(), 0);
    EXPECT_TRUE(editor->emailField()->isReadOnly());
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    editor->reject();
    QTcpSocket socket;
    bool refused = false;
    for (int attempt = 0; attempt < 50 && !refused; ++attempt) {
        QCoreApplication::processEvents();
        socket.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        refused = !socket.waitForConnected(200);
        socket.abort();
        QTest::qWait(20);
    }
    EXPECT_TRUE(refused) << "the listener stayed open after Cancel";
    QTest::qWait(100);
    EXPECT_EQ(Secrets::readBlocking(tokenKey), std::nullopt);
    EXPECT_TRUE(m().accounts().empty());
}

TEST_F(AccountSheetsTest, ReturnInEmailFillsTheServerAndDoesNotSave)
{
    MailAccount account;
    account.id = QUuid::createUuid();
    auto editor = open(account);
    QSignalSpy accepted(editor.get(), &QDialog::accepted);
    editor->emailField()->setFocus();
    QTest::keyClicks(editor->emailField(), "ann@example.org");
    QTest::keyClick(editor->emailField(), Qt::Key_Return);
    EXPECT_EQ(editor->hostField()->text(), "imap.example.org");
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(m().accounts().empty());
    QTest::keyClick(editor->hostField(), Qt::Key_Return); // now Return presses Save
    ASSERT_TRUE(TestSupport::spinUntil([&] { return accepted.count() == 1; }));
    ASSERT_EQ(m().accounts().size(), 1u);
    EXPECT_EQ(m().accounts()[0].label, "Example");
}

TEST_F(AccountSheetsTest, ChangedHostCarriesNoPassword)
{
    MailAccount account = MailAccount::guess("host-" + unique + "@example.org");
    m().setAccounts({account});
    TestSupport::settle(m().setPassword(account, "old password"));
    const QString oldKey = key(account.credentialKey());
    auto editor = open(account);
    EXPECT_EQ(editor->passwordField()->placeholderText(), "Saved — leave empty to keep");
    editor->hostField()->setText("imap.other.example");
    emit editor->hostField()->textEdited("imap.other.example");
    EXPECT_EQ(editor->passwordField()->placeholderText(), "Required");
    editor->save();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !editor->isVisible(); }));
    const MailAccount saved = m().accounts().at(0);
    EXPECT_EQ(saved.host, "imap.other.example");
    EXPECT_EQ(Secrets::readBlocking(key(saved.credentialKey())), std::nullopt);
    EXPECT_EQ(Secrets::readBlocking(oldKey), "old password") << "the item under the old key is kept";
}

TEST_F(AccountSheetsTest, SignedInGmailMovedToAnotherHostDropsGoogle)
{
    MailAccount account = MailAccount::guess("moved-" + unique + "@gmail.com");
    account.googleSignIn = true;
    m().setAccounts({account});
    TestSupport::settle(m().setGoogleToken(account, "refresh"));
    const QString tokenKey = key(account.credentialKey() + MailAccount::googleSuffix);
    auto editor = open(account);
    editor->hostField()->setText("imap.example.net");
    emit editor->hostField()->textEdited("imap.example.net");
    editor->save();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !editor->isVisible(); }));
    const MailAccount saved = m().accounts().at(0);
    EXPECT_EQ(saved.googleSignIn, std::nullopt);
    EXPECT_EQ(Secrets::readBlocking(tokenKey), "refresh") << "the token item is kept";
}

TEST_F(AccountSheetsTest, RemoveAfterEditingTheUserDeletesTheStoredAccountsItems)
{
    MailAccount account = MailAccount::guess("stored-" + unique + "@example.org");
    m().setAccounts({account});
    TestSupport::settle(m().setPassword(account, "pw"));
    const QString storedKey = key(account.credentialKey());
    auto editor = open(account);
    editor->emailField()->setText("edited-" + unique + "@example.org");
    emit editor->emailField()->textEdited(editor->emailField()->text());
    editor->removeButton()->click();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return m().accounts().empty(); }));
    EXPECT_EQ(Secrets::readBlocking(storedKey), std::nullopt);
}

// The browser plays the redirect; the fake endpoint hands out a refresh token. The account with
// the same address in another case is reused on Google's host, and no password goes with it.
TEST_F(AccountSheetsTest, AddSheetSignInReusesTheAccountOnGooglesHost)
{
    MailAccount existing = MailAccount::guess("ME-" + unique + "@gmail.com");
    existing.host = "imap.other.example";
    existing.label = "Mine";
    existing.port = 1993;
    m().setAccounts({existing});
    TestSupport::settle(m().setPassword(existing, "other host's password"));
    key(existing.credentialKey());

    FakeTokenEndpoint endpoint;
    endpoint.answer = [](const FakeTokenEndpoint::Request&) {
        return FakeTokenEndpoint::Reply{200, R"({"refresh_token":"R3FRESH","access_token":"A","expires_in":3600})"};
    };
    auto playRedirect = [](const QUrl& url) {
        const QUrlQuery query(url);
        const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        auto* socket = new QTcpSocket;
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, query] {
            socket->write("GET /?code=4%2Ftest&state=" + query.queryItemValue("state").toUtf8() +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
    };
    AddAccountSheetWidget sheet(m(), {QUuid::createUuid(), " Me-" + unique + "@Gmail.com "}, nullptr, nullptr,
                                GoogleOAuthTestEnvironment::make({.tokenEndpoint = endpoint.url(), .browser = playRedirect}));
    sheet.show();
    QSignalSpy accepted(&sheet, &QDialog::accepted);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet.signInButton()->isEnabled(); }));
    sheet.signIn();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return accepted.count() == 1; }))
        << sheet.presenter().error().value_or("").toStdString();
    ASSERT_EQ(m().accounts().size(), 1u);
    const MailAccount saved = m().accounts()[0];
    EXPECT_EQ(saved.id, existing.id);
    EXPECT_EQ(saved.label, "Mine");
    EXPECT_EQ(saved.port, 1993);
    EXPECT_EQ(saved.host, MailAccount::googleIMAPHost);
    EXPECT_EQ(saved.googleSignIn, true);
    const QString google = key(saved.credentialKey());
    EXPECT_EQ(Secrets::readBlocking(key(google + MailAccount::googleSuffix)), "R3FRESH");
    EXPECT_EQ(Secrets::readBlocking(google), std::nullopt) << "a password was carried to Google's host";
}

// A desktop with no way at all to open an address (no xdg-open, no known browser on the PATH):
// the sign-in ends at once with its own words in the sheet, the listener closes, and the button is
// offered again; the wait for the redirect (ten minutes here) is not what ends it.
TEST_F(AccountSheetsTest, SignInWithoutABrowserEndsAtOnce)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const auto environment = [port] {
        return GoogleOAuthTestEnvironment::make({.port = port, .redirectTimeout = std::chrono::minutes(10)});
    };
    const auto refuses = [port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return !socket.waitForConnected(500);
    };

    struct Sheet {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> open;
        std::function<void(QDialog&)> signIn;
        std::function<std::optional<QString>(QDialog&)> error;
        std::function<QPushButton*(QDialog&)> button;
    };
    const std::vector<Sheet> sheets = {
        {"accountEditor",
         [&]() -> std::unique_ptr<QDialog> {
             return open(MailAccount::guess("nobrowser-" + unique + "@gmail.com"), environment());
         },
         [](QDialog& d) { static_cast<AccountEditorWidget&>(d).signIn(); },
         [](QDialog& d) { return static_cast<AccountEditorWidget&>(d).presenter().error(); },
         [](QDialog& d) { return static_cast<AccountEditorWidget&>(d).signInButton(); }},
        {"addAccountSheet",
         [&]() -> std::unique_ptr<QDialog> {
             auto sheet = std::make_unique<AddAccountSheetWidget>(
                 m(), AddAccountSheet::Start{QUuid::createUuid(), "nobrowser-" + unique + "@gmail.com"}, nullptr,
                 nullptr, environment());
             sheet->show();
             return sheet;
         },
         [](QDialog& d) { static_cast<AddAccountSheetWidget&>(d).signIn(); },
         [](QDialog& d) { return static_cast<AddAccountSheetWidget&>(d).presenter().error(); },
         [](QDialog& d) { return static_cast<AddAccountSheetWidget&>(d).signInButton(); }},
    };

    QTemporaryDir nothing;
    ASSERT_TRUE(nothing.isValid());
    const QByteArray path = qgetenv("PATH");
    for (const char* variable : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP"})
        qunsetenv(variable);
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        std::unique_ptr<QDialog> dialog = sheet.open();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet.button(*dialog)->isEnabled(); }))
            << "the Google client check never answered";
        qputenv("PATH", nothing.path().toLocal8Bit());
        sheet.signIn(*dialog);
        const bool ended = TestSupport::spinUntil([&] { return sheet.error(*dialog).has_value(); });
        qputenv("PATH", path);
        ASSERT_TRUE(ended) << "the sign-in waited for a browser that never opened";
        EXPECT_EQ(sheet.error(*dialog), "Varnolet could not open a web browser.");
        bool visible = false;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            visible = visible || (label->isVisible() && label->text() == "Varnolet could not open a web browser.");
        EXPECT_TRUE(visible) << "the sheet does not show why";
        EXPECT_TRUE(sheet.button(*dialog)->isVisible());
        EXPECT_TRUE(refuses()) << "the listener stayed open";
        EXPECT_TRUE(m().accounts().empty());
    }
}

// A stored port of 0 (or any port outside 1 to 65535) shows as it is, and the sheet says why Save
// is disabled until the port is mended.
TEST_F(AccountSheetsTest, PortOutsideTheRangeShowsAsStoredAndSaysWhy)
{
    struct PortCase {
        qint64 stored;
        bool saves;
    };
    for (const PortCase c : {PortCase{0, false}, PortCase{-1, false}, PortCase{65536, false}, PortCase{1, true},
                             PortCase{65535, true}}) {
        SCOPED_TRACE(c.stored);
        MailAccount account = MailAccount::guess("port-" + unique + "@example.org");
        account.port = c.stored;
        m().setAccounts({account});
        auto editor = open(account);
        EXPECT_EQ(editor->portField()->value(), c.stored);
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.saves);
        auto* hint = editor->findChild<QLabel*>("portHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->isVisible(), !c.saves);
        if (!c.saves) {
            EXPECT_EQ(hint->text(), "The port must be between 1 and 65535.");
            editor->portField()->setValue(993);
            EXPECT_TRUE(editor->saveButton()->isEnabled());
            EXPECT_FALSE(hint->isVisible());
        }
    }
}

} // namespace
