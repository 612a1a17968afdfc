// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "System/Secrets.h"

#include "KeyringControl.h"
#include "QtPrinters.h"
#include "SecretFailure.h"
#include "TempHome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

// How Secrets fails when the Secret Service is missing, locked or gone. The test runs its own
// session bus (with no activatable services) and its own gnome-keyring on it, so that it can lock
// and stop the keyring without disturbing other tests; DISPLAY is unset, so no prompt can open.

namespace {

void expectEveryCallFails(const QString& key, Secrets::Status status)
{
    EXPECT_EQ(failureOf([&] { Secrets::readBlocking(key); }), status);
    EXPECT_EQ(failureOf([&] { Secrets::setBlocking("pw", key); }), status);
    EXPECT_EQ(failureOf([&] { Secrets::removeBlocking(key); }), status);
}

class SecretService : public testing::Test {
protected:
    TempHome home;
    QTemporaryDir runtime;
    QProcess bus;
    QProcess keyring;

    void TearDown() override
    {
        for (QProcess* process : {&keyring, &bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // A session bus of our own that activates nothing, so a missing service stays missing.
    QString startBus()
    {
        const QString config = runtime.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   runtime.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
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

    bool startKeyring(const QString& address)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.remove("DISPLAY");
        keyring.setProcessEnvironment(environment);
        keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring.waitForStarted(5000)) {
            return false;
        }
        keyring.write("service-test-keyring");
        keyring.waitForBytesWritten(5000); // nothing reaches the child until it is flushed
        keyring.closeWriteChannel();
        return KeyringControl::waitUntilReady();
    }
};

// One story, in order: the bus connection, once made, is shared by the whole process.
TEST_F(SecretService, FailsWithoutServiceAndWhileLockedWithoutWaiting)
{
    ASSERT_TRUE(runtime.isValid());
    const QString key = "ann-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@imap.example.test";

    // No session bus at all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime.filePath("no-bus")).toUtf8());
    expectEveryCallFails(key, Secrets::Code::notAvailable);

    // A bus on which nobody serves secrets.
    const QString address = startBus();
    ASSERT_FALSE(address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    expectEveryCallFails(key, Secrets::Code::notAvailable);

    ASSERT_TRUE(startKeyring(address));
    Secrets::setBlocking("pw", key);
    ASSERT_EQ(Secrets::readBlocking(key), QString("pw"));

    // Locked, with no display for the unlock prompt: a stored item is a failure, never "absent",
    // and nothing is written in the clear instead.
    KeyringControl::lockEverything();
    EXPECT_EQ(failureOf([&] { Secrets::readBlocking(key); }), Secrets::Code::interactionNotAllowed);
    EXPECT_EQ(failureOf([&] { Secrets::setBlocking("other", key); }), Secrets::Code::interactionNotAllowed);
    EXPECT_EQ(failureOf([&] { Secrets::setBlocking("pw", key + ".new"); }), Secrets::Code::interactionNotAllowed);
    EXPECT_EQ(failureOf([&] { Secrets::removeBlocking(key); }), Secrets::Code::interactionNotAllowed)
        << "a locked item that stays must not be reported as deleted";

    // The service goes away.
    keyring.kill();
    keyring.waitForFinished(5000);
    expectEveryCallFails(key, Secrets::Code::notAvailable);
}

} // namespace
