// The real binary's tray icon when the tray starts after the application, as when autostart runs
// before the panel: the icon shows in the tray that arrives, whichever comes first. The trays are
// the stand-in StatusNotifierItem watcher and Debian's trayer (an XEmbed tray) on the test display;
// the session bus is a private one.

#include "LaunchFinished.h"
#include "VarnoletProcess.h"
#include "X11Display.h"

#include "Async.h"
#include "PrivateBus.h"
#include "StandInWatcher.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

enum class Tray {
    statusNotifier,          // a watcher with its host (a panel's status notifier)
    statusNotifierHostLater, // a watcher whose host registers later (kded before plasmashell)
    xembed,                  // trayer
};

struct Arrival {
    const char* name;
    Tray tray;
    bool trayFirst; // started before the application
};

class TrayArrival : public testing::TestWithParam<Arrival> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("arrival-test"));
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            EXPECT_TRUE(app.waitForFinished(10'000));
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app.exitCode(), 0);
        }
        if (watcher.running()) {
            EXPECT_TRUE(watcher.stop());
        }
        if (trayer.state() != QProcess::NotRunning) {
            trayer.terminate();
            trayer.waitForFinished(5'000);
        }
    }

    QProcessEnvironment environment() const
    {
        return varnoletEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"QT_QPA_PLATFORM", "xcb"}});
    }

    void startTray(Tray tray)
    {
        if (tray == Tray::xembed) {
            trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype",
                                                    "pixel", "--width", "120", "--height", "24"});
            ASSERT_TRUE(trayer.waitForStarted(10'000)) << trayer.errorString().toStdString();
            ASSERT_TRUE(TestSupport::spinUntil([&] { return display.trayPanel().has_value(); }, 10s));
            return;
        }
        ASSERT_TRUE(watcher.start(QStringLiteral(VARNOLET_STAND_IN_WATCHER), environment(),
                                  tray == Tray::statusNotifierHostLater));
    }

    void startApp()
    {
        app.setProcessEnvironment(environment());
        // Its debug output is plenty (GLib's on standard output): a pipe nobody reads would fill and
        // stop it.
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setStandardOutputFile(home.filePath(QStringLiteral("varnolet.log")));
        app.start(varnoletBinary(), {});
        ASSERT_TRUE(app.waitForStarted(10'000));
        ASSERT_TRUE(
            TestSupport::spinUntil([&] { return launchFinished(bus.address(), app.processId()); }, 60s))
            << "the launch did not finish";
    }

    // The process that registered `service` on the bus.
    qint64 owner(const QString& service) const
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("arrival-test"));
        const QDBusReply<uint> pid = connection.interface()->servicePid(service);
        return pid.isValid() ? qint64(pid.value()) : 0;
    }

    // The application's icon registered with the watcher.
    void expectRegistered(const char* when)
    {
        const QString service = watcher.registered();
        ASSERT_FALSE(service.isEmpty()) << when << ": the icon never registered with the watcher";
        EXPECT_EQ(owner(service), app.processId()) << when;
    }

    TempHome home;
    X11Display display;
    PrivateBus bus;
    StandInWatcher watcher;
    QProcess trayer;
    QProcess app;
};

TEST_P(TrayArrival, TheIconShowsInTheTrayThatArrives)
{
    const Arrival& row = GetParam();
    if (row.trayFirst) {
        ASSERT_NO_FATAL_FAILURE(startTray(row.tray));
    }
    ASSERT_NO_FATAL_FAILURE(startApp());
    if (!row.trayFirst) {
        ASSERT_NO_FATAL_FAILURE(startTray(row.tray));
    }
    switch (row.tray) {
    case Tray::xembed:
        EXPECT_TRUE(TestSupport::spinUntil(
            [&] { return display.trayIcon(quint32(app.processId())).has_value(); }, 15s))
            << "trayer did not embed the icon";
        break;
    case Tray::statusNotifierHostLater:
        watcher.hostArrives();
        [[fallthrough]];
    case Tray::statusNotifier:
        expectRegistered("once the host is there");
        break;
    }
    EXPECT_EQ(app.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Trays, TrayArrival,
                         testing::Values(Arrival{"StatusNotifierBefore", Tray::statusNotifier, true},
                                         Arrival{"StatusNotifierAfter", Tray::statusNotifier, false},
                                         Arrival{"WatcherBeforeItsHost", Tray::statusNotifierHostLater, true},
                                         Arrival{"XEmbedAfter", Tray::xembed, false}),
                         [](const testing::TestParamInfo<Arrival>& info) {
                             return std::string(info.param.name);
                         });

// A panel that restarts (its watcher goes and a new one comes) is told of the icon again.
TEST_F(TrayArrival, RegistersAgainWithARestartedWatcher)
{
    ASSERT_NO_FATAL_FAILURE(startTray(Tray::statusNotifier));
    ASSERT_NO_FATAL_FAILURE(startApp());
    expectRegistered("at the start");
    ASSERT_TRUE(watcher.stop());
    ASSERT_NO_FATAL_FAILURE(startTray(Tray::statusNotifier));
    expectRegistered("after the restart");
}

} // namespace
