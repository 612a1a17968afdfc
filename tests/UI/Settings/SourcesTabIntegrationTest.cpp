// The Sources tab on the real source monitor: a Messages database that cannot be opened (a file
// that is not one; and a real database of mode 000, read without root's override of file modes)
// shows the "Database Not Readable" row, whose "Show Folder" opens the database's folder; an account
// on the test Dovecot shows "Watching"; "Check Now" starts a source over and keeps its dates.

#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SourcesTabView.h"
#include "UI/Settings/SourcesTabWidget.h"

#include "Messages/MessagesStore.h"
#include "Model/SourceMonitor.h"
#include "Values/Prefs.h"
#include "Values/SourceTexts.h"

#include "Mail/MailWatcher.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "Dovecot.h"
#include "GatedKeyring.h"
#include "IMAPTestPolicy.h"
#include "OpenedUrls.h"
#include "SQLiteFile.h"
#include "SourceSchemas.h"
#include "Unprivileged.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace ModelTest;

class SourcesTabOnTheMonitor : public ModelFixture {
protected:
    // The model on the fixture's recording services but on a real source monitor (and, when given,
    // another preference store and the credentials the monitor asks).
    std::unique_ptr<AppModel> modelOn(SourceMonitor& real, Defaults* store = nullptr,
                                      Credentials* known = nullptr)
    {
        return std::make_unique<AppModel>(AppModel::Services{
            .defaults = store ? *store : defaults,
            .vaultSession = *session,
            .monitor = real,
            .clipboard = clipboard,
            .keyTyper = typer,
            .hotkeys = hotkeys,
            .systemEvents = *systemEvents,
            .sound = sound,
            .beep = beep,
            .desktop = desktop,
            .clock = clock.function(),
            .credentials = known,
        });
    }

    // A real monitor whose mail accounts connect to the test Dovecot, trusting its authority.
    static std::unique_ptr<SourceMonitor>
    onDovecot(Dovecot& server, SourceMonitor::HasCredential hasCredential, Defaults& store)
    {
        const quint16 port = server.port();
        const QList<QSslCertificate> authority = server.caCertificates();
        return std::make_unique<SourceMonitor>(
            [port, authority](MailAccount watched, SourceMonitor::Callbacks callbacks, CancelToken cancel) {
                MailWatcher::Options options;
                options.connection = IMAPTestPolicy::factory(watched.host, port,
                                                             IMAPTestPolicy::make(authority, watched.host));
                return MailWatcher::watch(std::move(watched), std::move(callbacks), std::move(cancel),
                                          std::move(options));
            },
            std::move(hasCredential), store);
    }

    // A new account on the test Dovecot, under the "localhost" key the other Dovecot tests share
    // under the "dovecot-localhost" lock.
    static MailAccount dovecotAccount(Dovecot& server)
    {
        MailAccount account;
        account.id = QUuid::createUuid();
        account.label = QStringLiteral("Test Mail");
        account.user = server.user();
        account.host = QStringLiteral("localhost");
        account.port = server.port();
        return account;
    }

    // A source's status as the monitor has it, "off" for a source it does not know.
    static SourceStatus statusOf(const SourceMonitor& real, const QString& key)
    {
        const auto found = real.health().find(key);
        return found == real.health().end() ? SourceStatus::off() : found->second.status;
    }
};

// Root reads any file whatever its mode. While this lives, the calling thread, and every thread it
// starts meanwhile (the local sources' readers), has CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of
// its effective set and meets file modes as any other user does; the keyring's and the display's
// connections, made before, are untouched. A no-op for a process that is not root.
class FileModesApply {
public:
    FileModesApply()
    {
        if (geteuid() != 0) {
            return;
        }
        if (syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~FileModesApply()
    {
        if (m_dropped) {
            syscall(SYS_capset, &m_header, m_saved);
        }
    }
    FileModesApply(const FileModesApply&) = delete;
    FileModesApply& operator=(const FileModesApply&) = delete;

    bool applies() const { return geteuid() != 0 || m_dropped; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

TEST_F(SourcesTabOnTheMonitor, UnreadableDatabaseLeadsToItsFolderAndCheckNowStartsOver)
{
    const QString path = MessagesStore::dbPath();
    ASSERT_TRUE(path.startsWith(QDir::homePath())) << path.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    set(Prefs::Key::messagesEnabled, true);
    SourceMonitor real(
        {}, [](const MailAccount&) { return std::optional<bool>(false); }, defaults);
    const std::unique_ptr<AppModel> owned = modelOn(real);
    AppModel& model = *owned;
    real.start({});
    const auto status = [&] {
        return statusOf(real, SourceMonitor::messagesKey);
    };
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return status() == SourceStatus::attention(SourceTexts::cannotOpenDatabase()); }));

    SourcesTabView view(model);
    view.show();
    view.widget().refresh();
    SettingRowWidget* database = view.widget().row("messages.database");
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->isVisible());
    EXPECT_EQ(database->row().title, "Database Not Readable");

    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    auto* showFolder = qobject_cast<QPushButton*>(database->trailing());
    ASSERT_NE(showFolder, nullptr);
    showFolder->click();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile(), QFileInfo(path).path());

    // Check Now starts the source over: its status is reset, then reported again.
    const std::optional<QDateTime> checked = real.health().at(SourceMonitor::messagesKey).lastChecked;
    real.check(SourceMonitor::messagesKey);
    EXPECT_NE(status(), SourceStatus::attention(SourceTexts::cannotOpenDatabase()));
    EXPECT_EQ(real.health().at(SourceMonitor::messagesKey).lastChecked, checked);
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return status() == SourceStatus::attention(SourceTexts::cannotOpenDatabase()); }));

    // Switched off, the row goes at once.
    set(Prefs::Key::messagesEnabled, false);
    EXPECT_FALSE(database->isVisible());
}

// A real Messages database its reader may not open (mode 000, read without root's override) shows
// the "Database Not Readable" row; an account on the test Dovecot shows "Watching"; Check Now resets
// a source's status and keeps its dates.
TEST_F(SourcesTabOnTheMonitor, ModeZeroDatabaseAndDovecotAccount)
{
    Dovecot& server = Dovecot::shared();
    server.resume();
    const QString path = MessagesStore::dbPath();
    ASSERT_TRUE(path.startsWith(QDir::homePath())) << path.toStdString();
    {
        SQLiteFile db(path);
        ASSERT_TRUE(db.exec(TestSupport::messagesSchema));
    }
    ASSERT_TRUE(TestSupport::restrict(QDir::homePath(), path, 0));

    const MailAccount account = dovecotAccount(server);
    Secrets::setBlocking(server.password(), account.credentialKey());

    const FileModesApply modes;
    ASSERT_TRUE(modes.applies());
    {
        QFile probe(path);
        ASSERT_FALSE(probe.open(QIODevice::ReadOnly)) << "the database is still readable";
    }

    set(Prefs::Key::messagesEnabled, true);
    const std::unique_ptr<SourceMonitor> monitored = onDovecot(
        server, [](const MailAccount&) { return std::optional<bool>(true); }, defaults);
    SourceMonitor& real = *monitored;
    const std::unique_ptr<AppModel> owned = modelOn(real);
    AppModel& model = *owned;
    model.setAccounts({account});
    real.start(model.accounts());
    const auto status = [&](const QString& key) {
        return statusOf(real, key);
    };
    const SourceStatus unreadable = SourceStatus::attention(SourceTexts::cannotOpenDatabase());
    const QString mailKey = account.sourceKey();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status(SourceMonitor::messagesKey) == unreadable; }));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status(mailKey) == SourceStatus::live(); }))
        << server.log().toStdString();

    SourcesTabView view(model);
    view.show();
    view.widget().refresh();
    SettingRowWidget* database = view.widget().row("messages.database");
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->isVisible());
    EXPECT_EQ(database->row().title, "Database Not Readable");
    SettingRowWidget* mail = view.widget().row(mailKey);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->statusDot()->accessibleName(), "Watching");

    // Check Now: the status starts over at once, the dates stay, the status comes back.
    const struct {
        QString key;
        SourceStatus settled;
    } sources[] = {{SourceMonitor::messagesKey, unreadable}, {mailKey, SourceStatus::live()}};
    for (const auto& source : sources) {
        SCOPED_TRACE(source.key.toStdString());
        const SourceHealth before = real.health().at(source.key);
        real.check(source.key);
        EXPECT_NE(status(source.key), source.settled);
        const SourceHealth reset = real.health().at(source.key);
        EXPECT_EQ(reset.lastChecked, before.lastChecked);
        EXPECT_EQ(reset.lastMessage, before.lastMessage);
        EXPECT_EQ(reset.lastCode, before.lastCode);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return status(source.key) == source.settled; }));
    }
    view.widget().refresh();
    EXPECT_TRUE(database->isVisible());
    EXPECT_EQ(mail->statusDot()->accessibleName(), "Watching");
    model.setAccounts({});
    Secrets::removeBlocking(account.credentialKey());
}

// What the application knows of the keyring follows what is in it: an account on the test Dovecot
// that shows "Needs sign-in" shows "Watching" after the tab's .env import stored its password; Check
// Now reads the keyring again (a password deleted elsewhere is seen); a second process's
// `varnolet --import-env` is seen through the settings file, and the account it added survives the
// application's next save.
TEST_F(SourcesTabOnTheMonitor, SecretsStoredElsewhereAreSeen)
{
    Dovecot& server = Dovecot::shared();
    server.resume();
    // The store the second process writes: the user's own, under the temporary home.
    Defaults standard(Defaults::standardPath());
    MailAccount account = dovecotAccount(server);
    TestSupport::removeNow(account.credentialKey());
    MailAccount::save({account}, standard);

    Credentials credentials;
    const std::unique_ptr<SourceMonitor> monitored = onDovecot(
        server, [&credentials](const MailAccount& watched) { return credentials.hasCredential(watched); },
        standard);
    SourceMonitor& real = *monitored;
    real.setRefreshCredential(
        [&credentials](MailAccount watched) { return credentials.refresh({std::move(watched)}); });
    const std::unique_ptr<AppModel> owned = modelOn(real, &standard, &credentials);
    AppModel& model = *owned;
    real.start(model.accounts());
    const QString key = account.sourceKey();
    const auto status = [&] {
        return statusOf(real, key);
    };
    const SourceStatus needsSignIn = SourceStatus::attention(SourceTexts::needsSignIn());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status() == needsSignIn; }));

    SourcesTabView view(model);
    view.show();
    const QString envFile = home.filePath("mail.env");
    const auto writeEnv = [&](const QString& text) {
        QFile file(envFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    };
    writeEnv(QStringLiteral("MAIL_USER=%1\nMAIL_PASS=%2\n").arg(server.user(), server.password()));
    view.importEnv(envFile);
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return view.importResult() == QStringLiteral("Imported 1 password"); }));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status() == SourceStatus::live(); }))
        << server.log().toStdString();
    view.widget().refresh();
    EXPECT_EQ(view.widget().row(key)->statusDot()->accessibleName(), "Watching");

    // Deleted by someone else: Check Now asks the keyring again.
    TestSupport::removeNow(account.credentialKey());
    real.check(key);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status() == needsSignIn; }));

    // A second process imports the password and a new account while the application runs.
    const QString added =
        QStringLiteral("second-%1@example.net").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    writeEnv(QStringLiteral("MAIL_USER=%1\nMAIL_PASS=%2\nNEW_USER=%3\nNEW_PASS=pw\n")
                 .arg(server.user(), server.password(), added));
    QProcess second;
    second.start(QStringLiteral(VARNOLET_BINARY), {QStringLiteral("--import-env"), envFile});
    ASSERT_TRUE(second.waitForFinished(60'000));
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return model.accounts().size() == 2; }))
        << "the second process's list was not read back";
    EXPECT_EQ(model.accounts()[1].user, added);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status() == SourceStatus::live(); }))
        << server.log().toStdString();
    view.widget().refresh();
    EXPECT_EQ(view.widget().row(key)->statusDot()->accessibleName(), "Watching");

    // The application's next save keeps the account the second process added.
    MailAccount off = model.accounts()[0];
    off.enabled = false;
    model.save(off);
    const std::vector<MailAccount> stored = MailAccount::load(standard);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], off);
    EXPECT_EQ(stored[1].user, added);

    TestSupport::removeNow(account.credentialKey());
    TestSupport::removeNow(stored[1].credentialKey());
}

} // namespace
