// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "System/Secrets.h"

#include "KeyringControl.h"
#include "Outcome.h"
#include "QtPrinters.h"
#include "SecretFailure.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>

// A keyring request while the keyring's unlock prompt is open on the display. The test runs a
// session bus of its own, which starts the real prompter (gcr-prompter) on the test display when
// the keyring asks for it, and a gnome-keyring of its own on that bus, with the display set, so a
// locked collection opens a real prompt window. The main thread must keep running its event loop
// all the while; dismissing the prompt ends the request with its failure.

namespace {

using namespace std::chrono_literals;

const char* const kPrompter = "org.gnome.keyring.SystemPrompter";

class SecretsPrompt : public testing::Test {
protected:
    TempHome home;
    QTemporaryDir runtime;
    QProcess bus;
    QProcess keyring;
    QString address;

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs the test display";
        }
        ASSERT_TRUE(runtime.isValid());
        address = startBus();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        ASSERT_TRUE(startKeyring());
    }

    void TearDown() override
    {
        for (QProcess* process : {&keyring, &bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // A session bus that can start only the prompter, with the display in its environment.
    QString startBus()
    {
        QDir(runtime.path()).mkpath("services");
        QFile service(runtime.filePath("services/prompter.service"));
        if (!service.open(QIODevice::WriteOnly)) {
            return {};
        }
        service.write(QByteArray("[D-BUS Service]\nName=") + kPrompter + "\nExec=/usr/libexec/gcr-prompter\n");
        service.close();
        const QString config = runtime.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   runtime.path().toUtf8() + "</listen><servicedir>" + runtime.filePath("services").toUtf8() +
                   "</servicedir><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        bus.setProcessEnvironment(environment);
        bus.setProcessChannelMode(QProcess::SeparateChannels);
        bus.start("dbus-daemon", {"--nofork", "--config-file=" + config, "--print-address=1"});
        if (!bus.waitForStarted(5000)) {
            return {};
        }
        QDeadlineTimer deadline(5000);
        while (!bus.canReadLine() && !deadline.hasExpired()) {
            bus.waitForReadyRead(100);
        }
        return QString::fromUtf8(bus.readLine()).trimmed();
    }

    bool startKeyring()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        keyring.setProcessEnvironment(environment);
        keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring.waitForStarted(5000)) {
            return false;
        }
        keyring.write("prompt-test-keyring");
        keyring.waitForBytesWritten(5000);
        keyring.closeWriteChannel();
        return KeyringControl::waitUntilReady();
    }

    // The process id of the prompter the bus started, or 0 while there is none. One connection for
    // the test, made before the clock starts: the watch must not stall the thread it measures.
    uint prompterProcess(QDBusConnection& connection) const
    {
        QDBusConnectionInterface* daemon = connection.interface();
        return daemon->isServiceRegistered(kPrompter) ? daemon->servicePid(kPrompter).value() : 0;
    }
};

// The longest gap between the ticks of a 10 ms timer on the main thread while `done` is false.
struct Ticks {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    Ticks()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
};

TEST_F(SecretsPrompt, MainThreadRunsWhileThePromptIsOpenAndTheRequestFailsWhenDismissed)
{
    const QString key = "pat-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@imap.example.test";
    Secrets::setBlocking("pw", key);
    KeyringControl::lockEverything();

    QDBusConnection watch = QDBusConnection::connectToBus(address, "prompt-test");
    ASSERT_TRUE(watch.isConnected());
    Ticks ticks;
    auto result = std::make_shared<TestSupport::Outcome<std::optional<QString>>>();
    QCoro::Task<void> reading = TestSupport::detail::capture(Secrets::read(key), result);

    // The keyring opens its prompt: the prompter comes up on the display and the read waits on it.
    uint prompter = 0;
    ASSERT_TRUE(TestSupport::spinUntil([&] { return (prompter = prompterProcess(watch)) != 0; }, 20s))
        << "no prompt was opened";
    TestSupport::spinUntil([] { return false; }, 1500ms);
    EXPECT_FALSE(result->finished) << "the read did not wait on the open prompt";

    // Nobody answers; the prompt goes away (its window is closed with its process).
    ASSERT_EQ(::kill(pid_t(prompter), SIGTERM), 0);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return result->finished; }, 20s));
    const std::optional<Secrets::Failure> failure = result->errorAs<Secrets::Failure>();
    ASSERT_TRUE(failure.has_value()) << "a dismissed prompt must not read as a stored or absent item";
    EXPECT_NE(failure->status(), Secrets::Code::success);

    // The prompt stood open for more than 1.5 s: a read that waited on the main thread shows a gap
    // at least that long. (Its figure, printed below, is about 25-50 ms on a busy machine.)
    EXPECT_LT(ticks.longest, 1000) << "the main thread stalled for " << ticks.longest << " ms";
    QDBusConnection::disconnectFromBus("prompt-test");
    std::cout << "status " << failure->status() << ", longest gap " << ticks.longest << " ms\n";
}

} // namespace
