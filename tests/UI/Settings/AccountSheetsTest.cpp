// The mail account sheet on the model over recording services, on Xvfb with the real keyring and
// Google sign-in on its test environment (a loopback listener, a browser that never answers).

#include "UI/Components/LinkLabel.h"
#include "UI/Settings/AccountEditorWidget.h"
#include "UI/Settings/AddAccountSheetWidget.h"
#include "UI/Settings/SourcesTabView.h"

#include "System/Secrets.h"

#include "AccessibleTree.h"
#include "AppModelFixture.h"
#include "Async.h"
#include "FakeTokenEndpoint.h"
#include "GatedKeyring.h"
#include "GoogleOAuthTestEnvironment.h"
#include "NonRegularFiles.h"
#include "OpenedUrls.h"
#include "PostedEvents.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace ModelTest;

// Plays the browser's part: the redirect back to the sign-in's listener with a code, which the
// fake token endpoint trades for `token`.
std::function<void(const QUrl&)> playRedirect()
{
    return [](const QUrl& url) {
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
}

class AccountSheetsTest : public ModelFixture {
protected:
    AccountSheetsTest() : keys(gate.keyring())
    {
        credentials = &keys;
        endpoint.answer = [this](const FakeTokenEndpoint::Request&) {
            return FakeTokenEndpoint::Reply{
                200, QStringLiteral(R"({"refresh_token":"%1","access_token":"A","expires_in":3600})")
                         .arg(token)
                         .toUtf8()};
        };
    }
    ~AccountSheetsTest() override
    {
        gate.release();
        model.reset();
    }
    GoogleOAuth::Environment signingIn() const
    {
        return GoogleOAuthTestEnvironment::make({.tokenEndpoint = endpoint.url(), .browser = playRedirect()});
    }

    void SetUp() override
    {
        unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        TestSupport::setNow("client id", "google.client-id");
        TestSupport::setNow("client secret", "google.client-secret");
    }
    void TearDown() override
    {
        for (const QString& key : written)
            TestSupport::removeNow(key);
        TestSupport::removeNow("google.client-id");
        TestSupport::removeNow("google.client-secret");
    }
    QString key(const QString& k)
    {
        written << k;
        return k;
    }
    std::unique_ptr<AccountEditorWidget> open(const MailAccount& account,
                                              GoogleOAuth::Environment environment = {})
    {
        auto editor = std::make_unique<AccountEditorWidget>(m(), account, nullptr, std::move(environment));
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        return editor;
    }

    QString unique;
    QStringList written;
    TestSupport::GatedKeyring gate;
    Credentials keys;
    FakeTokenEndpoint endpoint;
    QString token = QStringLiteral("R3FRESH");
};

// The add-account sheet is as high as its content with 20 points under "Cancel", as the heading
// starts 20 points from its top: opened collapsed or with the Google part open (signed in with
// Google or with an app password), and again after the Google row was opened or closed on screen.
TEST_F(AccountSheetsTest, AddSheetTakesItsContentsHeightAtEveryStep)
{
    struct HeightCase {
        const char* name;
        std::optional<QString> googleEmail;
        bool configured;
        bool toggled; // the Google row clicked once the sheet is on screen
    };
    const HeightCase cases[] = {
        {"Collapsed", std::nullopt, true, false},
        {"GoogleOpen", QStringLiteral("me@gmail.com"), true, false},
        {"AppPasswordOpen", QStringLiteral("me@gmail.com"), false, false},
        {"OpenedOnScreen", std::nullopt, true, true},
        {"ClosedOnScreen", QStringLiteral("me@gmail.com"), true, true},
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        AddAccountSheetWidget sheet(m(), {QUuid::createUuid(), c.googleEmail}, nullptr);
        sheet.setGoogleConfigured(c.configured);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        if (c.toggled) {
            const QRect before = sheet.frameGeometry();
            sheet.presenter().toggleGoogle();
            sheet.refresh();
            ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet.height() != before.height(); }));
            EXPECT_EQ(sheet.frameGeometry().topLeft(), before.topLeft()) << "the sheet moved as it changed";
        }
        QPushButton* cancel = sheet.cancelButton();
        const auto ends = [&] {
            return cancel->geometry().bottom() + 1;
        };
        ASSERT_TRUE(TestSupport::spinUntil([&] { return ends() + 20 == sheet.height(); }))
            << "Cancel ends at " << ends() << " in a sheet " << sheet.height() << " high";
        const auto* layout = sheet.layout();
        EXPECT_EQ(layout->itemAt(0)->geometry().top(), 20);
    }
}

TEST_F(AccountSheetsTest, CancelStopsTheSignInAndNothingFollows)
{
    const MailAccount account = MailAccount::guess("cancel-" + unique + "@gmail.com");
    const QString tokenKey = key(account.credentialKey() + MailAccount::googleSuffix);
    std::optional<QUrl> opened;
    auto editor = open(account, GoogleOAuthTestEnvironment::make({.browser = [&](const QUrl& url) {
                           opened = url;
                       }}));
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
    const bool refused = TestSupport::spinUntil([&] {
        socket.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        const bool connected = socket.waitForConnected(5000);
        const bool refusedNow = !connected && socket.error() == QAbstractSocket::ConnectionRefusedError;
        socket.abort();
        return refusedNow;
    });
    EXPECT_TRUE(refused) << "the listener stayed open after Cancel";
    // What the sign-in had queued, on the main thread and on the keyring's worker, has run.
    ASSERT_TRUE(TestSupport::postedEventsDelivered());
    ASSERT_TRUE(TestSupport::awaitVoid(Secrets::run([] {})));
    EXPECT_EQ(TestSupport::readNow(tokenKey), std::nullopt);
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
    EXPECT_EQ(TestSupport::readNow(key(saved.credentialKey())), std::nullopt);
    // Nothing refers to the old key once the save is done: its password goes.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !TestSupport::readNow(oldKey); }))
        << "the item under the old key was left behind";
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
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !TestSupport::readNow(tokenKey); }))
        << "the token under the old key was left behind";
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
    EXPECT_EQ(TestSupport::readNow(storedKey), std::nullopt);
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

    AddAccountSheetWidget sheet(m(), {QUuid::createUuid(), " Me-" + unique + "@Gmail.com "}, nullptr, nullptr,
                                signingIn());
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
    EXPECT_EQ(TestSupport::readNow(key(google + MailAccount::googleSuffix)), "R3FRESH");
    EXPECT_EQ(TestSupport::readNow(google), std::nullopt) << "a password was carried to Google's host";
}

// A token the editor's sign-in stored goes when the sheet closes without saving the account it was
// stored for, unless a saved account signs in with it; saved, it stays.
TEST_F(AccountSheetsTest, SignInThenCancelTakesTheTokenBack)
{
    struct Case {
        const char* name;
        bool listedOnGoogle; // the account is listed already, signed in with Google
        bool save;           // Save, else Cancel
        std::optional<QString> tokenAfter;
        std::size_t accountsAfter;
    };
    const Case cases[] = {
        {"new account, signed in, Cancel", false, false, std::nullopt, 0},
        {"normal: new account, signed in, Save", false, true, "T-new", 1},
        {"listed Google account, its token lost, signs in again, Cancel", true, false, "T-new", 1},
    };
    int index = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        MailAccount account =
            MailAccount::guess(QStringLiteral("signin-%1-").arg(++index) + unique + "@gmail.com");
        const QString tokenKey = key(account.credentialKey() + MailAccount::googleSuffix);
        if (row.listedOnGoogle) {
            account.googleSignIn = true;
            m().setAccounts({account});
        } else {
            m().setAccounts({});
        }
        token = "T-new";
        auto editor = open(account, signingIn());
        ASSERT_TRUE(TestSupport::spinUntil([&] { return editor->signInButton()->isEnabled(); }));
        editor->signIn();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return editor->presenter().signedInWithGoogle(); }))
            << editor->presenter().error().value_or("").toStdString();
        EXPECT_EQ(TestSupport::readNow(tokenKey), "T-new") << "stored at once";
        if (row.save)
            editor->save();
        else
            editor->reject();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return !editor->isVisible(); }));
        editor.reset();
        EXPECT_TRUE(TestSupport::spinUntil([&] { return TestSupport::readNow(tokenKey) == row.tokenAfter; }));
        EXPECT_EQ(m().accounts().size(), row.accountsAfter);
        TestSupport::removeNow(tokenKey);
    }
}

// A token of an earlier sign-in (for an address the user then changed) is taken back however the
// sheet ends: destroyed while its Save or a later sign-in's token write is pending, or left open
// when the application quits. What the pending write was for stays its own to decide.
TEST_F(AccountSheetsTest, EarlierSignInsAreTakenBackWhateverEndsTheSheet)
{
    enum class End { destroyedWhileSaving, destroyedWhileStoringAToken, quit };
    const struct {
        const char* name;
        End end;
        std::size_t accountsAfter;
    } cases[] = {
        {"destroyed while its Save is pending", End::destroyedWhileSaving, 1},
        {"destroyed while a later sign-in's token is being stored", End::destroyedWhileStoringAToken, 0},
        {"the application quits with the sheet open", End::quit, 0},
    };
    int index = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        m().setAccounts({});
        const QString earlier = QStringLiteral("earlier-%1-").arg(++index) + unique + "@gmail.com";
        const QString later = QStringLiteral("later-%1-").arg(index) + unique + "@gmail.com";
        const QString earlierToken =
            key(MailAccount::guess(earlier).credentialKey() + MailAccount::googleSuffix);
        const QString laterToken = key(MailAccount::guess(later).credentialKey() + MailAccount::googleSuffix);
        key(MailAccount::guess(later).credentialKey());
        token = "T-earlier";
        auto editor = open(MailAccount::guess(earlier), signingIn());
        ASSERT_TRUE(TestSupport::spinUntil([&] { return editor->signInButton()->isEnabled(); }));
        editor->signIn();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return editor->presenter().signedInWithGoogle(); }));
        ASSERT_EQ(TestSupport::readNow(earlierToken), "T-earlier");
        editor->emailField()->setText(later);
        emit editor->emailField()->textEdited(later);

        if (row.end == End::quit) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
        } else {
            gate.open = false;
            if (row.end == End::destroyedWhileSaving) {
                editor->passwordField()->setText("typed password");
                emit editor->passwordField()->textEdited("typed password");
                editor->save();
            } else {
                token = "T-later";
                editor->signIn();
            }
            ASSERT_TRUE(TestSupport::spinUntil([&] { return gate.pending() == 1; }));
            ASSERT_TRUE(editor->presenter().isBusy());
            editor.reset();
            gate.open = true;
            gate.release();
        }
        EXPECT_TRUE(TestSupport::spinUntil([&] {
            return TestSupport::readNow(earlierToken) == std::nullopt;
        })) << "the earlier sign-in's token stayed";
        ASSERT_TRUE(TestSupport::spinUntil([&] { return m().accounts().size() == row.accountsAfter; }));
        EXPECT_TRUE(TestSupport::spinUntil([&] { return TestSupport::readNow(laterToken) == std::nullopt; }))
            << "the later sign-in's token stayed with no account for it";
    }
}

// Save while its keyring write is pending (held at the gate): the sheet is busy, Cancel and Escape
// do nothing, and when the sheet goes anyway the model still lists the account with its password.
TEST_F(AccountSheetsTest, SheetGoneWhileSavingStillSavesTheAccountWithItsSecret)
{
    for (const bool closedMeanwhile : {true, false}) {
        SCOPED_TRACE(closedMeanwhile ? "sheet destroyed during the write" : "normal: the write ends first");
        m().setAccounts({});
        const MailAccount account =
            MailAccount::guess((closedMeanwhile ? "gone-" : "stays-") + unique + "@example.org");
        const QString passwordKey = key(account.credentialKey());
        auto editor = open(account);
        editor->passwordField()->setText("typed password");
        gate.open = false;
        editor->save();
        ASSERT_EQ(gate.pending(), 1);
        EXPECT_TRUE(editor->presenter().isBusy());
        EXPECT_FALSE(editor->saveButton()->isEnabled());
        EXPECT_FALSE(editor->cancelButton()->isEnabled());
        editor->reject();
        QTest::keyClick(editor.get(), Qt::Key_Escape);
        EXPECT_TRUE(editor->isVisible()) << "closed while its write was pending";
        EXPECT_TRUE(m().accounts().empty());
        if (closedMeanwhile)
            editor.reset();
        gate.open = true;
        gate.release();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return m().accounts().size() == 1; }));
        EXPECT_EQ(m().accounts()[0].id, account.id);
        EXPECT_EQ(TestSupport::readNow(passwordKey), "typed password");
        if (editor) {
            EXPECT_TRUE(TestSupport::spinUntil([&] { return !editor->isVisible(); }));
        }
    }
}

// The add-account sheet's token write held at the gate: Cancel is disabled and the sheet stays; a
// sheet destroyed meanwhile still gets its account saved with its token.
TEST_F(AccountSheetsTest, AddSheetGoneWhileSavingStillSavesTheAccount)
{
    const QString address = "held-" + unique + "@gmail.com";
    const QString tokenKey = key(MailAccount::guess(address).credentialKey() + MailAccount::googleSuffix);
    token = "T-held";
    auto sheet = std::make_unique<AddAccountSheetWidget>(
        m(), AddAccountSheet::Start{QUuid::createUuid(), address}, nullptr, nullptr, signingIn());
    sheet->show();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet->signInButton()->isEnabled(); }));
    gate.open = false;
    sheet->signIn();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return gate.pending() == 1; }));
    EXPECT_TRUE(sheet->presenter().isBusy());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    sheet.reset();
    EXPECT_TRUE(m().accounts().empty());
    EXPECT_EQ(TestSupport::readNow(tokenKey), std::nullopt);
    gate.open = true;
    gate.release();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return m().accounts().size() == 1; }));
    EXPECT_EQ(m().accounts()[0].user, address);
    EXPECT_EQ(m().accounts()[0].googleSignIn, true);
    EXPECT_EQ(TestSupport::readNow(tokenKey), "T-held");
}

// Save onto another account's user and host is refused in the sheet, nothing written; Remove that
// the keyring refuses keeps the account and says why. Beside each, the action that goes through.
TEST_F(AccountSheetsTest, RefusedSaveAndFailedRemoveShowInTheSheet)
{
    const MailAccount bob = MailAccount::guess("bob-" + unique + "@example.org");
    const MailAccount carol = MailAccount::guess("carol-" + unique + "@example.org");
    m().setAccounts({bob, carol});
    TestSupport::setNow("bob's", key(bob.credentialKey()));
    TestSupport::setNow("carol's", key(carol.credentialKey()));

    auto editor = open(carol);
    editor->emailField()->setText(bob.user);
    emit editor->emailField()->textEdited(bob.user);
    editor->passwordField()->setText("typed");
    editor->save();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return editor->presenter().error().has_value(); }));
    EXPECT_EQ(*editor->presenter().error(),
              QStringLiteral("An account for %1 on imap.example.org already exists.").arg(bob.user));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(TestSupport::readNow(bob.credentialKey()), "bob's");
    EXPECT_EQ(TestSupport::readNow(carol.credentialKey()), "carol's");
    EXPECT_EQ(m().accounts(), (std::vector<MailAccount>{bob, carol}));

    gate.refused.insert(carol.credentialKey());
    editor->removeButton()->click();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !editor->presenter().isBusy(); }));
    EXPECT_EQ(editor->presenter().error(), QStringLiteral("The Keychain request failed (-25291)."));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(m().accounts(), (std::vector<MailAccount>{bob, carol}));
    EXPECT_EQ(TestSupport::readNow(carol.credentialKey()), "carol's");

    gate.refused.clear();
    editor->removeButton()->click();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !editor->isVisible(); }));
    EXPECT_EQ(m().accounts(), std::vector<MailAccount>{bob});
    EXPECT_EQ(TestSupport::readNow(carol.credentialKey()), std::nullopt);

    // Normal: bob edited to a free address saves, with the password typed.
    auto again = open(bob);
    const QString free = "bobby-" + unique + "@example.org";
    again->emailField()->setText(free);
    emit again->emailField()->textEdited(free);
    again->passwordField()->setText("typed");
    again->save();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !again->isVisible(); }));
    EXPECT_EQ(m().accounts().at(0).user, free);
    EXPECT_EQ(TestSupport::readNow(key(m().accounts().at(0).credentialKey())), "typed");
}

// The Sources tab's import, its keyring job held at the gate: the tab goes, the import still lists
// the account it made (and the password is there).
TEST_F(AccountSheetsTest, ImportEndsAfterTheTabIsGone)
{
    const QString address = "imported-" + unique + "@example.net";
    const QString passwordKey = key(MailAccount::guess(address).credentialKey());
    const QString path = home.filePath("tab.env");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("X_USER=%1\nX_PASS=pw\n").arg(address).toUtf8());
    }
    auto view = std::make_unique<SourcesTabView>(m());
    gate.open = false;
    view->importEnv(path);
    ASSERT_EQ(gate.pending(), 1);
    EXPECT_TRUE(view->isImporting());
    view.reset();
    gate.open = true;
    gate.release();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return m().accounts().size() == 1; }));
    EXPECT_EQ(m().accounts()[0].user, address);
    EXPECT_EQ(TestSupport::readNow(passwordKey), "pw");
}

// The Sources tab's import of a FIFO nobody writes: refused at once with its reason, and the keyring
// worker the import runs on answers the request after it.
TEST_F(AccountSheetsTest, ImportOfAFifoIsRefusedAndTheKeyringGoesOn)
{
    const QString path = home.filePath("fifo.env");
    ASSERT_TRUE(TestSupport::makeFifo(path));
    SourcesTabView view(m());
    view.importEnv(path);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return view.importResult().has_value(); }))
        << "the import waits";
    EXPECT_EQ(view.importResult(),
              QStringLiteral("The file “fifo.env” couldn’t be opened because it is not a regular file."));
    const auto after = TestSupport::outcome(Secrets::read("after-" + unique + "@imap.example.org"));
    ASSERT_TRUE(after.finished) << "the keyring worker does not answer";
    EXPECT_FALSE(after.error);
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
         [](QDialog& d) {
             return static_cast<AccountEditorWidget&>(d).signInButton();
         }},
        {"addAccountSheet",
         [&]() -> std::unique_ptr<QDialog> {
             auto sheet = std::make_unique<AddAccountSheetWidget>(
                 m(), AddAccountSheet::Start{QUuid::createUuid(), "nobrowser-" + unique + "@gmail.com"},
                 nullptr, nullptr, environment());
             sheet->show();
             return sheet;
         },
         [](QDialog& d) { static_cast<AddAccountSheetWidget&>(d).signIn(); },
         [](QDialog& d) { return static_cast<AddAccountSheetWidget&>(d).presenter().error(); },
         [](QDialog& d) {
             return static_cast<AddAccountSheetWidget&>(d).signInButton();
         }},
    };

    QTemporaryDir nothing;
    ASSERT_TRUE(nothing.isValid());
    const QByteArray path = qgetenv("PATH");
    // The variables that name a browser, unset for the test and back as they were however it ends.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> browser;
    for (const char* variable : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP"}) {
        browser.emplace_back(variable, qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable))
                                                                           : std::nullopt);
        qunsetenv(variable);
    }
    const auto restoreBrowser = qScopeGuard([&] {
        for (const auto& [variable, value] : browser) {
            if (value) {
                qputenv(variable, *value);
            } else {
                qunsetenv(variable);
            }
        }
    });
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
            visible =
                visible || (label->isVisible() && label->text() == "Varnolet could not open a web browser.");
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
    for (const PortCase c : {PortCase{0, false}, PortCase{-1, false}, PortCase{65536, false},
                             PortCase{1, true}, PortCase{65535, true}}) {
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

// What a screen reader meets going round each sheet with Tab: every provider row a button named by
// its provider, its detail the description (the words are in labels inside it, which name no
// button); the Gmail field named although it shows only a sample address; the app password field
// named by its row's title; each help a link. No name or description holds markup or a glyph.
TEST_F(AccountSheetsTest, EveryTabStopOfTheSheetsSaysWhatItIs)
{
    const QStringList others{
        "push button 'iCloud Mail' (With an app-specific password from account.apple.com)",
        "push button 'Yahoo Mail' (With an app password from Yahoo account security)",
        "push button 'Other IMAP Account' (Any server, with a password)", "push button 'Cancel'"};
    struct StopsCase {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
        QStringList stops; // from the first, round to it again
    };
    const auto addSheet = [this](std::optional<QString> googleEmail, bool configured) {
        return [this, googleEmail, configured]() -> std::unique_ptr<QWidget> {
            auto sheet = std::make_unique<AddAccountSheetWidget>(
                m(), AddAccountSheet::Start{QUuid::createUuid(), googleEmail}, nullptr);
            sheet->setGoogleConfigured(configured);
            return sheet;
        };
    };
    const StopsCase cases[] = {
        {"AddCollapsed", addSheet(std::nullopt, true),
         QStringList{"push button 'Google' (Gmail and Google Workspace · Sign in with Google)"} + others},
        {"AddSigningInWithGoogle", addSheet(QString(), true),
         QStringList{"push button 'Google' (Gmail and Google Workspace · Sign in with Google)",
                     "text 'Gmail address' (name@gmail.com)"} +
             others},
        {"AddWithAnAppPassword", addSheet(QString(), false),
         QStringList{"push button 'Google' (Gmail and Google Workspace · App password)",
                     "link 'Google app password help'", "push button 'Continue with App Password…'"} +
             others},
        {"EditorOfAGmailAccount",
         [this]() -> std::unique_ptr<QWidget> {
             auto editor = open(MailAccount::guess(QStringLiteral("ann@gmail.com")));
             EXPECT_TRUE(TestSupport::spinUntil([&] { return editor->signInButton()->isEnabled(); }))
                 << "the Google client check never answered";
             return editor;
         },
         {"text 'Label' (Personal)", "text 'Email' (name@example.com)", "text 'IMAP server' (imap.gmail.com)",
          "spin box 'Port'", "push button 'Sign in with Google…'", "text 'App password' password (Required)",
          "link 'How to create a Google app password'", "check box 'Enabled' checked", "push button 'Cancel'",
          "push button 'Save'"}},
    };
    for (const StopsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> sheet = c.open();
        sheet->show();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        QStringList spoken;
        for (const AccessibleTree::Node& stop : AccessibleTree::tabStops(*sheet)) {
            spoken << AccessibleTree::spoken(stop) +
                          (stop.description.isEmpty() ? QString() : " (" + stop.description + ")");
        }
        spoken = AccessibleTree::from(spoken, c.stops.value(0));
        EXPECT_EQ(spoken, c.stops) << spoken.join("\n  ").toStdString();
        const QStringList faults = AccessibleTree::textFaults(*sheet);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n  ").toStdString();
    }
}

// The help under the app password field opens from the keyboard, and Return on it opens the page
// without pressing the sheet's default button.
TEST_F(AccountSheetsTest, ReturnOnTheHelpLinkOpensItAndSavesNothing)
{
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    auto editor = open(MailAccount::guess(QStringLiteral("ann@gmail.com")));
    QSignalSpy accepted(editor.get(), &QDialog::accepted);
    ASSERT_TRUE(editor->saveButton()->isEnabled()) << "Return would press nothing";
    auto* link = editor->findChild<LinkLabel*>();
    ASSERT_NE(link, nullptr);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    link->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(link->hasFocus());
    QTest::keyClick(link, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return opened.urls.size() == 1; }));
    EXPECT_EQ(opened.urls[0], QUrl(AccountEditor::Text::helpAddress()));
    ASSERT_TRUE(TestSupport::postedEventsDelivered());
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(m().accounts().empty());
}

} // namespace
