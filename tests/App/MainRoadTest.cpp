// The main road on the real binary, end to end: an account stored through `--import-env` on the
// test's Dovecot, trayer as the tray host, a mail with a code delivered into the account's Maildir.
// The banner shows it, a click on the tray icon opens the popover with it, Return in the search
// field (focused by the Search Codes key) unlocks once through polkit and copies it into CLIPBOARD
// with the secret mark, PRIMARY untouched, and the screen saver's lock clears it. The tray's tool
// tip reads "Locked" before the unlock and carries the code of a mail that arrives once unlocked
// (the screenshots show it: no X client can read a tool tip's text).
// It runs on the installed layout: the program of a staged install by the install script, and
// polkit's real daemon knowing the staged action (the program runs as root, whom polkitd lets
// through without a dialog; a bus monitor counts the program's requests). The binary reaches polkit
// only at the system bus's fixed socket and verifies the server against the system's certificate
// folder, so it runs in a mount namespace of its own in which that socket is polkitd's private bus
// and that folder holds the test authority. A screenshot of each step goes beside the scenes, in
// the folder main-road.

#include "RealPolkit.h"
#include "StagedInstall.h"
#include "VarnoletProcess.h"
#include "X11Display.h"

#include "Mail/MailAccount.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"

#include "Async.h"
#include "Dovecot.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "XClient.h" // last: the X11 headers' macros

namespace {

using namespace std::chrono_literals;

const QString code = QStringLiteral("482913");

// What an X client reads of a selection (a target of it), or nothing when no one owns it.
QString selection(const char* which, const char* target = "UTF8_STRING")
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", which, "-t", target});
    if (!xclip.waitForFinished(5'000) || xclip.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

class MainRoad : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a mount namespace with its own system bus socket and "
                            "certificate folder";
        }
        ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "needs the test display";
        if (const QString why = RealPolkit::unavailable(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(display.ok());
        install = std::make_unique<StagedInstall>();
        ASSERT_TRUE(install->error().isEmpty()) << install->error().toStdString();
        polkit = std::make_unique<RealPolkit>(install->actions());
        ASSERT_TRUE(polkit->error().isEmpty()) << polkit->error().toStdString();
        monitor.start(QStringLiteral("dbus-monitor"),
                      {"--address", polkit->busAddress(),
                       "type='method_call',interface='org.freedesktop.PolicyKit1.Authority',member='CheckAuthorization'"});
        ASSERT_TRUE(monitor.waitForStarted(5'000));
        ASSERT_TRUE(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
            << "another screen saver holds the name on the session bus";

        server.clearInbox();
        ASSERT_TRUE(certificates.isValid());
        QByteArray pem;
        for (const QSslCertificate& certificate : server.caCertificates()) {
            pem += certificate.toPem();
        }
        QFile ca(certificates.filePath(QStringLiteral("test-ca.pem")));
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly) && ca.write(pem) == pem.size());
        ca.close();
        QProcess rehash;
        rehash.start("openssl", {"rehash", certificates.path()});
        ASSERT_TRUE(rehash.waitForFinished(10'000) && rehash.exitCode() == 0);

        tray.setProcessEnvironment(varnoletEnvironment());
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                              "--width", "120", "--height", "24"});
        ASSERT_TRUE(tray.waitForStarted(10'000)) << tray.errorString().toStdString();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return panel().has_value(); }, 10s)) << "trayer shows no panel";
        // Another client's PRIMARY, which nothing of the road may take.
        primary.start(QStringLiteral("xclip"), {"-quiet", "-i", "-selection", "primary"});
        ASSERT_TRUE(primary.waitForStarted(5'000));
        primary.write("marker of another client");
        primary.closeWriteChannel();
        ASSERT_TRUE(TestSupport::spinUntil([] { return selection("primary") == "marker of another client"; }, 5s));
        QDir().mkpath(shots());
    }

    void TearDown() override
    {
        for (QProcess* process : {&app, &tray, &primary, &monitor}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5'000)) {
                    process->kill();
                    process->waitForFinished(5'000);
                }
            }
        }
        QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        if (account) {
            Secrets::removeBlocking(account->credentialKey());
        }
    }

    static QString shots() { return QStringLiteral(VARNOLET_SCENES_DIR "/main-road"); }

    void shoot(const QString& name)
    {
        TestSupport::spinUntil([] { return false; }, 300ms);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(screen.save(shots() + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
    }

    std::optional<xcb_window_t> panel() const { return display.trayPanel(); }
    std::optional<xcb_window_t> icon() const { return display.trayIcon(quint32(app.processId())); }

    // The application's shown top-level windows, by title.
    QStringList shownWindows() const
    {
        QStringList titles;
        for (xcb_window_t window : display.children(display.root())) {
            if (display.pid(window) == std::optional<quint32>(quint32(app.processId())) && display.viewable(window)) {
                titles << display.title(window);
            }
        }
        return titles;
    }

    // The account the import matches by its user name, and the password the import stores for it.
    void importAccount()
    {
        MailAccount made;
        made.id = QUuid::createUuid();
        made.label = QStringLiteral("Test Mail");
        made.user = server.user();
        made.host = QStringLiteral("localhost");
        made.port = server.port();
        Defaults store(Defaults::standardPath());
        Prefs::registerDefaults(store);
        MailAccount::save({made}, store);
        store.set(QString(Prefs::Key::welcomed), true);
        store.set(QString(Prefs::Key::autoCopy), false);
        store.set(QString(Prefs::Key::clearOnLock), true);
        store.flush();
        account = made;

        QFile env(home.filePath(QStringLiteral("mail.env")));
        ASSERT_TRUE(env.open(QIODevice::WriteOnly));
        env.write(("TEST_USER=" + server.user() + "\nTEST_PASS=" + server.password() + "\n").toUtf8());
        env.close();
        const VarnoletRun imported =
            runProgram(install->binary(), {"--import-env", env.fileName()}, varnoletEnvironment());
        ASSERT_EQ(imported.exitCode, 0) << imported.out.toStdString();
        EXPECT_EQ(imported.lines(), QStringList{"Imported 1 password(s) for: " + server.user()});
    }

    void startApp()
    {
        const QString socket = polkit->socketPath();
        app.setProcessEnvironment(varnoletEnvironment({{"QT_QPA_PLATFORM", "xcb"}}));
        app.start(QStringLiteral("unshare"),
                  {"--mount", "--propagation", "private", "sh", "-c",
                   "mount --bind \"$0\" /etc/ssl/certs && mount -t tmpfs tmpfs /run/dbus && "
                   ": > /run/dbus/system_bus_socket && mount --bind \"$1\" /run/dbus/system_bus_socket && "
                   "shift && exec \"$@\"",
                   certificates.path(), socket, install->binary()});
        ASSERT_TRUE(app.waitForStarted(10'000));
    }

    // The program's requests to polkit so far.
    qsizetype unlockRequests()
    {
        monitorOutput += monitor.readAllStandardOutput();
        return monitorOutput.count("member=CheckAuthorization");
    }

    TempHome home;
    X11Display display;
    std::unique_ptr<StagedInstall> install;
    std::unique_ptr<RealPolkit> polkit;
    QProcess monitor;
    QByteArray monitorOutput;
    Dovecot& server = Dovecot::shared();
    QTemporaryDir certificates;
    std::optional<MailAccount> account;
    QProcess tray;
    QProcess app;
    QProcess primary;
};

TEST_F(MainRoad, CodeFromMailToTheClipboardAndClearedByTheScreenLock)
{
    ASSERT_NO_FATAL_FAILURE(importAccount());
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return icon().has_value(); }, 15s)) << "no tray icon";
    // The mail must arrive once the application waits in IDLE.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return server.idling(); }, 30s)) << server.log().toStdString();
    shoot(QStringLiteral("1-started"));

    server.deliver(("From: Acme <no-reply@acme.example>\r\nTo: " + server.user() +
                    "\r\nSubject: Your Acme code\r\nDate: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nYour Acme verification code is " + code +
                    ".\r\n")
                       .toUtf8());
    // The banner: a shown window of the application besides the (hidden) popover.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !shownWindows().isEmpty(); }, 30s))
        << "no banner for the mail";
    shoot(QStringLiteral("2-banner"));
    EXPECT_EQ(unlockRequests(), 0) << "a code arriving asks for no unlock";

    const std::optional<xcb_window_t> tray = icon();
    ASSERT_TRUE(tray.has_value());
    XClient user;
    ASSERT_TRUE(user.ok());
    const QPoint at = display.centre(*tray);

    // Hovering the tray icon shows its tool tip (its text is in the screenshot: while locked the
    // code stays out of it, "Locked" stands there instead).
    user.move(at.x() - 40, at.y() + 300);
    TestSupport::spinUntil([] { return false; }, 300ms);
    const QStringList before = shownWindows();
    user.move(at.x(), at.y());
    user.move(at.x() + 1, at.y());
    EXPECT_TRUE(TestSupport::spinUntil([&] { return shownWindows().size() > before.size(); }, 5s))
        << "no tool tip over the tray icon";
    shoot(QStringLiteral("3-tool-tip"));
    user.click(at.x(), at.y());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return shownWindows().contains(QStringLiteral("Varnolet")); }, 10s))
        << "a click on the tray icon opened no popover; shown: " << shownWindows().join(", ").toStdString();
    shoot(QStringLiteral("4-popover"));

    // Return acts in the search field, which a tray click leaves unfocused: the Search Codes key
    // focuses it (the popover stays open, the query empty, the same card first).
    user.chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_f});
    TestSupport::spinUntil([] { return false; }, 500ms);
    EXPECT_TRUE(shownWindows().contains(QStringLiteral("Varnolet")));
    user.chord({XK_Return});
    EXPECT_TRUE(TestSupport::spinUntil([] { return selection("clipboard") == code; }, 15s))
        << "CLIPBOARD: " << selection("clipboard").toStdString();
    shoot(QStringLiteral("5-copied"));
    EXPECT_EQ(unlockRequests(), 1) << "Return asks for the unlock once";
    EXPECT_TRUE(selection("clipboard", "TARGETS").split(u'\n').contains(QStringLiteral("x-kde-passwordManagerHint")))
        << selection("clipboard", "TARGETS").toStdString();
    EXPECT_EQ(selection("clipboard", "x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(selection("primary"), "marker of another client");

    // Unlocked, a new mail's code goes into the tool tip as well.
    const QStringList beforeSecond = shownWindows();
    server.deliver(("From: Contoso <no-reply@contoso.example>\r\nTo: " + server.user() +
                    "\r\nSubject: Your Contoso code\r\nDate: " +
                    QDateTime::currentDateTime().toString(Qt::RFC2822Date) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nYour Contoso sign-in code is 771204.\r\n")
                       .toUtf8());
    EXPECT_TRUE(TestSupport::spinUntil([&] { return shownWindows().size() > beforeSecond.size(); }, 30s))
        << "no banner for the second mail";
    user.move(at.x() - 40, at.y() + 300);
    TestSupport::spinUntil([] { return false; }, 300ms);
    const QStringList beforeTip = shownWindows();
    user.move(at.x(), at.y());
    user.move(at.x() + 1, at.y());
    EXPECT_TRUE(TestSupport::spinUntil([&] { return shownWindows().size() > beforeTip.size(); }, 5s))
        << "no tool tip over the tray icon";
    shoot(QStringLiteral("6-tool-tip-unlocked"));
    user.move(at.x() - 40, at.y() + 300);

    QDBusMessage locked = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     QStringLiteral("org.freedesktop.ScreenSaver"),
                                                     QStringLiteral("ActiveChanged"));
    locked << true;
    ASSERT_TRUE(QDBusConnection::sessionBus().send(locked));
    EXPECT_TRUE(TestSupport::spinUntil([] { return selection("clipboard") != code; }, 10s))
        << "the screen lock left the code in CLIPBOARD";
    shoot(QStringLiteral("7-screen-locked"));
    EXPECT_EQ(selection("primary"), "marker of another client");
    EXPECT_EQ(app.state(), QProcess::Running);
}

} // namespace
