// The tray application of the real binary on the test display, with Debian's trayer as the tray
// host: its icon is embedded in the tray, and later starts hand their "varnolet:" links to it over
// the session bus and end. The session bus is a private one, so no other instance is met.

#include "VarnoletProcess.h"
#include "X11Display.h"

#include "App/SingleInstance.h"

#include "Async.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QDBusInterface>
#include <QDBusReply>
#include <QPoint>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "XClient.h" // last: the X11 headers' macros

namespace {

using namespace std::chrono_literals;

class TrayApplication : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "needs the test display";
        ASSERT_TRUE(display.ok());
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();

        tray.setProcessEnvironment(varnoletEnvironment());
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                              "--width", "120", "--height", "24"});
        ASSERT_TRUE(tray.waitForStarted(10'000)) << tray.errorString().toStdString();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return panel().has_value(); }, 10s))
            << "trayer shows no panel";
    }

    void TearDown() override
    {
        for (QProcess* process : {&app, &tray}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5'000)) {
                    process->kill();
                    process->waitForFinished(5'000);
                }
            }
        }
    }

    std::optional<xcb_window_t> panel() const { return display.trayPanel(); }
    std::optional<xcb_window_t> icon(const QProcess* of = nullptr) const
    {
        return display.trayIcon(quint32((of ? of : &app)->processId()));
    }
    bool iconEmbedded(const QProcess* of = nullptr) const { return icon(of).has_value(); }

    // Opens the tray icon's menu with the menu button and chooses its `position`-th command (from
    // one; from the end when negative) with the arrow keys and Return, as a user would.
    void chooseFromTrayMenu(int position, const QProcess* of = nullptr)
    {
        const std::optional<xcb_window_t> window = icon(of);
        ASSERT_TRUE(window.has_value());
        XClient user;
        ASSERT_TRUE(user.ok());
        const QPoint at = display.centre(*window);
        user.click(at.x(), at.y(), 3);
        // The menu grabs the keyboard once it is up; give it that moment.
        TestSupport::spinUntil([] { return false; }, 500ms);
        for (int i = 0; i < std::abs(position); ++i) {
            user.chord({KeySym(position > 0 ? XK_Down : XK_Up)});
        }
        user.chord({XK_Return});
    }

    // A shown top-level window of the application with this title.
    bool windowShown(const QString& title) const
    {
        for (xcb_window_t window : display.children(display.root())) {
            if (display.pid(window) == std::optional<quint32>(quint32(app.processId())) &&
                display.title(window) == title && display.viewable(window)) {
                return true;
            }
        }
        return false;
    }

    void stopApp()
    {
        app.terminate();
        if (!app.waitForFinished(5'000)) {
            app.kill();
            app.waitForFinished(5'000);
        }
    }

    std::vector<std::pair<QString, QString>> environment() const
    {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"QT_QPA_PLATFORM", "xcb"}};
    }

    // The running instance's answer to its SearchRequest property.
    QString searchRequest() const
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray-test"));
        QDBusInterface instance(QString(SingleInstance::serviceName), QString(SingleInstance::objectPath),
                                QString(SingleInstance::interfaceName), connection);
        return instance.property("SearchRequest").toString();
    }

    // The process that owns the application's name, or 0.
    qint64 instance() const
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray-test"));
        const QDBusReply<uint> pid = connection.interface()->servicePid(QString(SingleInstance::serviceName));
        return pid.isValid() ? qint64(pid.value()) : 0;
    }

    static bool endedWithZero(QProcess& process)
    {
        return process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    TempHome home;
    X11Display display;
    PrivateBus bus;
    QProcess tray;
    QProcess app;
};

TEST_F(TrayApplication, ShowsItsIconAndTakesLinksFromLaterStarts)
{
    app.setProcessEnvironment(varnoletEnvironment(environment()));
    // The link it is started with is taken up once launching has finished.
    app.start(varnoletBinary(), {"varnolet:?q=at-launch"});
    ASSERT_TRUE(app.waitForStarted(10'000));
    EXPECT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(); }, 15s))
        << "no tray icon of the application";
    ASSERT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return searchRequest() == "at-launch"; }, 10s));

    // The scheme is compared as written, case and all; other links are ignored.
    const struct {
        const char* name;
        QStringList arguments;
        QString search;
    } starts[] = {
        {"a search", {"varnolet:?q=bank"}, "bank"},
        {"a scheme in capitals", {"Varnolet:?q=upper"}, "bank"},
        {"another scheme", {"https://example.com/?q=web"}, "bank"},
        {"no query item q", {"varnolet:?x=1"}, ""},
        {"the last of two", {"varnolet:?q=first", "varnolet:?q=second"}, "second"},
        {"no link: shows the running instance", {}, "second"},
    };
    for (const auto& row : starts) {
        const VarnoletRun second = runVarnolet(row.arguments, environment(), 20s);
        EXPECT_TRUE(second.finished) << row.name;
        EXPECT_EQ(second.exitCode, 0) << row.name;
        EXPECT_EQ(second.out, "") << row.name;
        EXPECT_EQ(searchRequest(), row.search) << row.name;
        EXPECT_EQ(app.state(), QProcess::Running) << row.name;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test"));
}

// The tray menu opens the settings and the welcome window: "Show Test Code", "Clear History", then
// (after a divider) "Settings…" and "Welcome Guide".
TEST_F(TrayApplication, MenuOpensSettingsAndTheWelcomeGuide)
{
    app.setProcessEnvironment(varnoletEnvironment(environment()));
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(); }, 15s));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Welcome")); }, 15s));
    EXPECT_FALSE(windowShown(QStringLiteral("Varnolet Settings")));
    // Return is "Done" in the welcome window, which took the focus.
    TestSupport::spinUntil([] { return false; }, 300ms);
    {
        XClient user;
        user.chord({XK_Return});
    }
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !windowShown(QStringLiteral("Welcome")); }, 10s));

    chooseFromTrayMenu(4);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Welcome")); }, 10s))
        << "\"Welcome Guide\" opened no welcome window";

    chooseFromTrayMenu(3);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Varnolet Settings")); }, 10s))
        << "\"Settings…\" opened no settings window";
    EXPECT_TRUE(windowShown(QStringLiteral("Welcome")));
    EXPECT_EQ(app.state(), QProcess::Running);
}

// The first launch opens the welcome window and marks it seen; the next launch opens none.
TEST_F(TrayApplication, OpensTheWelcomeWindowOnlyAtTheFirstLaunch)
{
    app.setProcessEnvironment(varnoletEnvironment(environment()));
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    EXPECT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Welcome")); }, 15s))
        << "no welcome window at the first launch";
    EXPECT_FALSE(windowShown(QStringLiteral("Varnolet Settings")));
    stopApp();

    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(); }, 15s));
    // Launching has finished once the icon is there; give the event loop a moment more.
    TestSupport::spinUntil([] { return false; }, 1s);
    EXPECT_FALSE(windowShown(QStringLiteral("Welcome")));
}

// An update: a start of another build of the program (the same program linked again, so that only
// its build ID differs) makes the running instance quit and takes its place, with its link; a start
// of that same build again hands over as ever, and the tray menu's Quit ends it. Each ends with 0.
TEST_F(TrayApplication, AStartOfAnotherBuildTakesThePlaceOfTheRunningOne)
{
    app.setProcessEnvironment(varnoletEnvironment(environment()));
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return instance() == app.processId(); }, 15s));

    QProcess update;
    update.setProcessEnvironment(varnoletEnvironment(environment()));
    update.start(QStringLiteral(VARNOLET_OTHER_BUILD), {"varnolet:?q=bank"});
    ASSERT_TRUE(update.waitForStarted(10'000));
    EXPECT_TRUE(endedWithZero(app)) << "the running build did not quit when asked";
    ASSERT_TRUE(TestSupport::spinUntil([&] { return instance() == update.processId(); }, 15s))
        << "the new build did not take the name: " << update.readAllStandardError().toStdString();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return searchRequest() == "bank"; }, 10s)) << "the link was lost";
    // Its launch goes on only now that the other has ended.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(&update); }, 30s))
        << "no tray icon of the new build: " << update.readAllStandardError().toStdString();

    const VarnoletRun again = runProgram(QStringLiteral(VARNOLET_OTHER_BUILD), {"varnolet:?q=acme"},
                                         varnoletEnvironment(environment()), 20s);
    EXPECT_TRUE(again.finished);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(searchRequest(), "acme");
    EXPECT_EQ(instance(), update.processId());

    // "Quit Varnolet" is the menu's last entry.
    ASSERT_NO_FATAL_FAILURE(chooseFromTrayMenu(-1, &update));
    EXPECT_TRUE(endedWithZero(update)) << "Quit did not end the application with status 0";
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test"));
    if (update.state() != QProcess::NotRunning) {
        update.kill();
        update.waitForFinished(5'000);
    }
}

// Loaded only when needed: the icon comes in painted PNG sizes (no SVG renderer), and the sound,
// off by default, loads no sound library until it first plays.
TEST_F(TrayApplication, LoadsNeitherAnSvgRendererNorASoundLibraryWhenIdle)
{
    app.setProcessEnvironment(varnoletEnvironment(environment()));
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(); }, 15s)) << "no tray icon of the application";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libQt6Svg")) << "Qt Svg loaded";
    EXPECT_FALSE(mapped.contains("libcanberra")) << "libcanberra loaded with sound off";
}

} // namespace
