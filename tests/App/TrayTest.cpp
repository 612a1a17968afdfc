// The tray application of the real binary on the test display, with Debian's trayer as the tray
// host: its icon is embedded in the tray, and later starts hand their "varnolet:" links to it over
// the session bus and end. The session bus is a private one, so no other instance is met.

#include "LaunchFinished.h"
#include "VarnoletProcess.h"
#include "X11Display.h"

#include "App/SingleInstance.h"

#include "Async.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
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

// The keyboard as the server holds it, read on a connection of the test's own: whether a client
// holds the keyboard grabbed.
class Keyboard {
public:
    Keyboard() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (ok()) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
            m_unmapped = xcb_generate_id(m_connection);
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_unmapped, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
    }
    ~Keyboard() { xcb_disconnect(m_connection); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool ok() const { return !xcb_connection_has_error(m_connection); }

    // Asks by grabbing it for a window that is never mapped: the server answers AlreadyGrabbed
    // when another client holds the grab, and otherwise refuses the grab as not viewable, so the
    // question never takes the keyboard from the client that is about to grab it.
    bool grabbedByAnother() const
    {
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(m_connection,
                                    xcb_grab_keyboard(m_connection, 0, m_unmapped, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        std::free(reply);
        return grabbed;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_unmapped = XCB_WINDOW_NONE;
};

class TrayApplication : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "needs the test display";
        ASSERT_TRUE(display.ok());
        ASSERT_TRUE(keyboard.ok());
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
        QDBusConnection::disconnectFromBus(bus.address());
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
        ASSERT_FALSE(keyboard.grabbedByAnother()) << "the keyboard is held before the menu opens";
        // A press near the last one, soon after it, is a double click, which opens no menu: each
        // menu is opened a few pixels to the other side of the icon's centre.
        const int side = (menusOpened++ % 2 == 0) ? 6 : -6;
        user.click(at.x() + side, at.y(), 3);
        // The menu grabs the keyboard as it opens; keys pressed before would go elsewhere.
        ASSERT_TRUE(TestSupport::spinUntil([&] { return keyboard.grabbedByAnother(); }, 10s))
            << "the tray menu did not open";
        for (int i = 0; i < std::abs(position); ++i) {
            user.chord({KeySym(position > 0 ? XK_Down : XK_Up)});
        }
        user.chord({XK_Return});
    }

    // A shown top-level window of the application with this title.
    std::optional<xcb_window_t> shownWindow(const QString& title) const
    {
        return display.shownWindow(quint32(app.processId()), title);
    }
    bool windowShown(const QString& title) const { return shownWindow(title).has_value(); }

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

    bool launchFinished() const { return ::launchFinished(bus.address(), app.processId()); }

    static bool endedWithZero(QProcess& process)
    {
        return process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    TempHome home;
    X11Display display;
    Keyboard keyboard;
    int menusOpened = 0;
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

// The tray menu opens the settings, the welcome window and the popover: "Show Codes", then (after a
// divider) "Show Test Code", "Clear History", then (after another) "Settings…" and "Welcome Guide".
TEST_F(TrayApplication, MenuOpensSettingsTheWelcomeGuideAndThePopover)
{
    app.setProcessEnvironment(varnoletEnvironment(environment()));
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(); }, 15s));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Welcome")); }, 15s));
    EXPECT_FALSE(windowShown(QStringLiteral("Varnolet Settings")));
    // Return is "Done" in the welcome window, once it has taken the focus.
    const std::optional<xcb_window_t> welcome = shownWindow(QStringLiteral("Welcome"));
    ASSERT_TRUE(welcome.has_value());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return display.focus() == *welcome; }, 10s))
        << "the welcome window did not take the focus";
    {
        XClient user;
        user.chord({XK_Return});
    }
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !windowShown(QStringLiteral("Welcome")); }, 10s));

    chooseFromTrayMenu(5);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Welcome")); }, 10s))
        << "\"Welcome Guide\" opened no welcome window";

    chooseFromTrayMenu(4);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Varnolet Settings")); }, 10s))
        << "\"Settings…\" opened no settings window";
    EXPECT_TRUE(windowShown(QStringLiteral("Welcome")));

    chooseFromTrayMenu(1);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return windowShown(QStringLiteral("Varnolet")); }, 10s))
        << "\"Show Codes\" opened no popover";
    EXPECT_EQ(app.state(), QProcess::Running);
}

// The first launch opens the welcome window and marks it seen; the next launch opens none.
TEST_F(TrayApplication, OpensTheWelcomeWindowOnlyAtTheFirstLaunch)
{
    app.setProcessEnvironment(varnoletEnvironment(environment()));
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    // The sign the second launch is judged by: once it holds, the window is there.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return launchFinished(); }, 60s))
        << "the first launch did not finish";
    EXPECT_TRUE(windowShown(QStringLiteral("Welcome"))) << "no welcome window at the first launch";
    EXPECT_FALSE(windowShown(QStringLiteral("Varnolet Settings")));
    stopApp();

    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(); }, 15s));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return launchFinished(); }, 60s))
        << "the second launch did not finish";
    EXPECT_FALSE(windowShown(QStringLiteral("Welcome")));
    EXPECT_EQ(app.state(), QProcess::Running);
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
    EXPECT_TRUE(TestSupport::spinUntil([&] { return searchRequest() == "bank"; }, 10s))
        << "the link was lost";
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
    const LoadedLibraries libraries;
    QProcessEnvironment started = varnoletEnvironment(environment());
    libraries.addTo(started);
    app.setProcessEnvironment(started);
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return iconEmbedded(); }, 15s))
        << "no tray icon of the application";
    const QString loaded = libraries.of(app.processId()).join(u' ');
    ASSERT_TRUE(loaded.contains(QLatin1String("libQt6Widgets")))
        << "no report of the loader: " << loaded.toStdString();
    EXPECT_FALSE(loaded.contains(QLatin1String("libQt6Svg"))) << "Qt Svg loaded";
    EXPECT_FALSE(loaded.contains(QLatin1String("libcanberra"))) << "libcanberra loaded with sound off";
}

} // namespace
