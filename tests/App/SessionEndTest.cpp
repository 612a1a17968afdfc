// The end of a session while an account sheet waits on the keyring, with the real binary on the test
// display. The sheet's Save is held by a keyring that stopped answering (its daemon stopped, as a
// hung one does), so the sheet refuses to close. SIGTERM, SIGHUP and SIGINT still end the application
// as Quit does: it exits with 0, and the setting a full disk held back is written once the disk has
// room. The application runs on a private session bus with a gnome-keyring of its own there, so that
// stopping it stalls no other test; a monitor of that bus tells when the keyring has answered every
// request, and when the Save's own request has reached it.

#include "VarnoletProcess.h"
#include "X11Display.h"

#include "Values/Defaults.h"

#include "Async.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "SmallDisk.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "XClient.h" // last: the X11 headers' macros

namespace {

using namespace std::chrono_literals;

// A gnome-keyring of its own on the given bus, unlocked, with no display for a prompt.
class Keyring {
public:
    explicit Keyring(const QString& bus) : m_bus(bus)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        environment.remove("DISPLAY");
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (m_daemon.waitForStarted(10'000)) {
            m_daemon.write("session-end-keyring");
            m_daemon.waitForBytesWritten(5'000);
            m_daemon.closeWriteChannel();
        }
    }
    ~Keyring()
    {
        resume();
        m_daemon.kill();
        m_daemon.waitForFinished(5'000);
    }
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    // It has made its login collection: it takes its name on the bus before that, and a store that
    // came first would have to create one behind a prompt.
    bool ready() const
    {
        QDBusConnection connection = QDBusConnection::connectToBus(m_bus, QStringLiteral("session-end-test"));
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                           "org.freedesktop.Secret.Service", "ReadAlias");
        call << QStringLiteral("default");
        const QDBusMessage reply = connection.call(call, QDBus::Block, 2'000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path() != "/";
    }

    // Stops answering, as a hung keyring does; and answers again.
    bool stop() { return ::kill(pid_t(m_daemon.processId()), SIGSTOP) == 0; }
    void resume() { ::kill(pid_t(m_daemon.processId()), SIGCONT); }

private:
    QString m_bus;
    QTemporaryDir m_runtime;
    QProcess m_daemon;
};

// The keyring's side of the bus as a monitor sees it: the requests it has not answered yet, and the
// keys it was asked about (a key is an account's user and server, never a secret).
class KeyringTraffic {
public:
    explicit KeyringTraffic(const QString& bus)
    {
        m_monitor.start("dbus-monitor", {"--address", bus, "--monitor"});
    }
    ~KeyringTraffic()
    {
        m_monitor.kill();
        m_monitor.waitForFinished(5'000);
    }
    KeyringTraffic(const KeyringTraffic&) = delete;
    KeyringTraffic& operator=(const KeyringTraffic&) = delete;

    // The monitor is attached: the bus told it its own name.
    bool attached()
    {
        read();
        return m_attached;
    }
    // Every request made of the keyring so far has had its answer.
    bool answered()
    {
        read();
        return m_open.isEmpty();
    }
    bool askedAbout(const QString& key)
    {
        read();
        return m_keys.contains(key);
    }
    // What was seen so far, once the client that asked is gone.
    void forget()
    {
        read();
        m_open.clear();
        m_keys.clear();
    }

private:
    void read()
    {
        static const QRegularExpression call(QStringLiteral(
            "^method call .* sender=(\\S+) -> destination=\\S+ serial=(\\d+) path=/org/freedesktop/secrets"));
        static const QRegularExpression answer(
            QStringLiteral("^(?:method return|error) .* -> destination=(\\S+) .*reply_serial=(\\d+)"));
        static const QRegularExpression text(QStringLiteral("^\\s+string \"(.*)\"$"));
        while (m_monitor.canReadLine()) {
            const QString line = QString::fromUtf8(m_monitor.readLine()).chopped(1);
            if (line.startsWith("signal ") && line.contains("member=NameAcquired")) {
                m_attached = true;
            } else if (const QRegularExpressionMatch match = call.match(line); match.hasMatch()) {
                m_open.insert(match.captured(1) + u' ' + match.captured(2));
            } else if (const QRegularExpressionMatch match = answer.match(line); match.hasMatch()) {
                m_open.remove(match.captured(1) + u' ' + match.captured(2));
            } else if (const QRegularExpressionMatch match = text.match(line); match.hasMatch()) {
                m_keys.insert(match.captured(1));
            }
        }
    }

    QProcess m_monitor;
    bool m_attached = false;
    QSet<QString> m_open;
    QSet<QString> m_keys;
};

class SessionEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "needs the test display";
        ASSERT_TRUE(display.ok());
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return traffic.attached(); }, 10s)) << "no bus monitor";
        ASSERT_TRUE(TestSupport::spinUntil([&] { return keyring.ready(); }, 20s))
            << "the keyring did not start";
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5'000);
        }
    }

    // The window of the application with this title is shown and has the keyboard.
    bool focused(const QString& title) const
    {
        const std::optional<xcb_window_t> window = display.shownWindow(quint32(app.processId()), title);
        return window && display.focus() == *window;
    }

    QString prefsPath() const { return Defaults::standardPath(); }

    TempHome home;
    X11Display display;
    PrivateBus bus;
    KeyringTraffic traffic{bus.address()};
    Keyring keyring{bus.address()};
    QProcess app;
};

TEST_F(SessionEnd, SignalEndsTheApplicationWhileASheetWaitsOnTheKeyring)
{
    const QString folder = QFileInfo(prefsPath()).absolutePath();
    // The Save asks the keyring for the item of its key: the user and the server.
    const QString key = QStringLiteral("new@example.test@imap.example.test");
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        TestSupport::SmallDisk disk(folder);
        if (!disk.error().isEmpty()) {
            GTEST_SKIP() << disk.error().toStdString();
        }
        // The settings window opens on the Sources tab; "welcomed" will be the setting held back.
        {
            QFile file(prefsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"settingsTab": {"type": "string", "value": "sources"}})");
        }
        ASSERT_TRUE(disk.fill(0));

        app.setProcessEnvironment(
            varnoletEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"QT_QPA_PLATFORM", "xcb"}}));
        app.start(varnoletBinary(), {});
        ASSERT_TRUE(app.waitForStarted(10'000));
        QByteArray err;
        ASSERT_TRUE(TestSupport::spinUntil(
            [&] {
                err += app.readAllStandardError();
                return err.contains("couldn’t be saved: the disk is full.");
            },
            20s))
            << err.toStdString();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return focused("Welcome"); }, 20s)) << "no welcome window";

        // As a user reaches the sheet: Search Codes opens the popover, Ctrl+, the settings window on
        // its Sources tab, whose fifth stop is "Add Account…"; the fourth choice of the sheet is
        // "Other IMAP Account", which opens the account editor with the focus on its label.
        XClient keys;
        ASSERT_TRUE(keys.ok());
        keys.chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_f});
        ASSERT_TRUE(TestSupport::spinUntil([&] { return focused("Varnolet"); }, 10s)) << "no popover";
        keys.chord({XK_Control_L, XK_comma});
        ASSERT_TRUE(TestSupport::spinUntil([&] { return focused("Varnolet Settings"); }, 10s))
            << "no settings";
        for (int i = 0; i < 5; ++i) {
            keys.chord({XK_Tab});
        }
        keys.chord({XK_space});
        ASSERT_TRUE(TestSupport::spinUntil([&] { return focused("Add a Mail Account"); }, 10s))
            << "no add-account sheet";
        for (int i = 0; i < 3; ++i) {
            keys.chord({XK_Tab});
        }
        keys.chord({XK_space});
        ASSERT_TRUE(TestSupport::spinUntil([&] { return focused("Mail Account"); }, 10s))
            << "no account editor";
        keys.chord({XK_Tab});
        keys.type("new@example.test");
        keys.chord({XK_Tab});
        keys.type("imap.example.test");
        keys.chord({XK_Tab});
        keys.chord({XK_Tab});
        keys.type("typed-app-password");

        // Save, behind a keyring that has answered everything so far and then stops answering.
        ASSERT_TRUE(TestSupport::spinUntil([&] { return traffic.answered(); }, 20s));
        ASSERT_TRUE(keyring.stop());
        keys.chord({XK_Return});
        ASSERT_TRUE(TestSupport::spinUntil([&] { return traffic.askedAbout(key); }, 20s))
            << "the Save did not reach the keyring";

        ASSERT_TRUE(disk.makeRoom());
        ASSERT_EQ(::kill(pid_t(app.processId()), number), 0);
        const bool ended = app.waitForFinished(30'000);
        keyring.resume();
        ASSERT_TRUE(ended) << "still running with the sheet open";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        QFile file(prefsPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        EXPECT_TRUE(QJsonDocument::fromJson(saved).object().contains("welcomed")) << saved.toStdString();
        // The ended application's request is answered to no one.
        traffic.forget();
    }
}

} // namespace
