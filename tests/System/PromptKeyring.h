#pragma once

// A session bus of the test's own, which starts the real prompter (gcr-prompter) on the test
// display when the keyring asks for it, and a gnome-keyring of its own on that bus, with the display
// set, so a locked collection opens a real prompt window. One test per process: libsecret keeps the
// first bus it connected to for the rest of the process.

#include "KeyringControl.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
        service.write(QByteArray("[D-BUS Service]\nName=") + kPrompter +
                      "\nExec=/usr/libexec/gcr-prompter\n");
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

} // namespace
