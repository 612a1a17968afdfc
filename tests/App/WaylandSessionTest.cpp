// The real binary in a Wayland session: a headless weston is the compositor, the test display stands
// for the session's XWayland. The application asks for X11 itself, with no warning, unless the user
// chose a platform; what it chose is read from the platform plugin it loaded and from the windows it
// made on the X display.

#include "LaunchFinished.h"
#include "VarnoletProcess.h"
#include "X11Display.h"

#include "Async.h"
#include "PrivateBus.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The platform plugins the loader loaded into a process ("xcb", "wayland-generic", "offscreen").
QStringList platformPlugins(const LoadedLibraries& libraries, qint64 processId)
{
    static const QRegularExpression plugin(QStringLiteral("/platforms/libq([^/\\s]+)\\.so$"));
    QStringList found;
    for (const QString& file : libraries.of(processId)) {
        const QRegularExpressionMatch match = plugin.match(file);
        if (match.hasMatch()) {
            found << match.captured(1);
        }
    }
    return found;
}

bool waylandPluginInstalled()
{
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QStringLiteral("/platforms/libqwayland-generic.so"));
}

// weston with no output of its own, on a socket in the test's runtime folder.
class Weston {
public:
    Weston() : m_socket(QStringLiteral("varnolet-test-%1").arg(QCoreApplication::applicationPid()))
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            return;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("weston"), {"--backend=headless-backend.so", "--socket=" + m_socket,
                                                   "--idle-time=0", "--no-config"});
        if (m_process.waitForStarted(10'000)) {
            TestSupport::spinUntil([&] { return QFileInfo::exists(runtime + u'/' + m_socket) || !running(); },
                                   20s);
        }
        m_ok = running() && QFileInfo::exists(runtime + u'/' + m_socket);
    }
    ~Weston()
    {
        if (running()) {
            m_process.terminate();
            m_process.waitForFinished(10'000);
        }
    }
    bool ok() const { return m_ok; }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString socket() const { return m_socket; }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QString m_socket;
    QProcess m_process;
    bool m_ok = false;
};

struct SessionCase {
    const char* name;
    bool waylandDisplay;
    QString sessionType;
    QString userPlatform; // QT_QPA_PLATFORM as the user set it; empty: unset
    QString platform;     // the plugin the process loads
};

class WaylandSession : public testing::TestWithParam<SessionCase> {
protected:
    TempHome home;
    X11Display display;
    PrivateBus bus;
    Weston weston;
    LoadedLibraries libraries;
    QProcess app;
};

TEST_P(WaylandSession, RunsOnXWaylandUnlessTheUserChose)
{
    const SessionCase& row = GetParam();
    ASSERT_TRUE(display.ok());
    ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
    ASSERT_TRUE(weston.ok()) << weston.output().toStdString();
    if (row.platform.startsWith(QStringLiteral("wayland")) && !waylandPluginInstalled()) {
        GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is not installed";
    }
    QProcessEnvironment environment = varnoletEnvironment({
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
        {"WAYLAND_DISPLAY", row.waylandDisplay ? weston.socket() : QString()},
        {"XDG_SESSION_TYPE", row.sessionType},
        {"QT_QPA_PLATFORM", row.userPlatform},
    });
    libraries.addTo(environment);
    app.setProcessEnvironment(environment);
    // Its debug output is plenty (GLib's on standard output): a pipe nobody reads would fill and
    // stop it.
    const QString output = home.filePath(QStringLiteral("varnolet.log"));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(output);
    app.start(varnoletBinary(), {});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return launchFinished(bus.address(), app.processId()); }, 60s))
        << "the launch did not finish";

    EXPECT_EQ(platformPlugins(libraries, app.processId()), QStringList{row.platform});
    // The welcome window of the first launch, on the X display or not.
    bool onX = false;
    for (xcb_window_t window : display.children(display.root())) {
        onX = onX || (display.pid(window) == std::optional<quint32>(quint32(app.processId())) &&
                      display.title(window) == QStringLiteral("Welcome") && display.viewable(window));
    }
    EXPECT_EQ(onX, row.platform == QStringLiteral("xcb"));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10'000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // Qt's word when it cannot use the Wayland platform it tried first (the plugin missing, or no
    // compositor), before it falls back to X11.
    QFile said(output);
    ASSERT_TRUE(said.open(QIODevice::ReadOnly));
    const QString errors = QString::fromLocal8Bit(said.readAll());
    for (const char* warning : {"Could not find the Qt platform plugin", "Failed to create wl_display",
                                "could not connect to display"}) {
        EXPECT_FALSE(errors.contains(QLatin1String(warning))) << warning;
    }
    EXPECT_TRUE(weston.running()) << "weston ended: " << weston.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, WaylandSession,
    testing::Values(SessionCase{"WaylandDisplayAndSessionType", true, "wayland", "", "xcb"},
                    SessionCase{"SessionTypeOnly", false, "wayland", "", "xcb"},
                    SessionCase{"WaylandDisplayOnly", true, "", "", "xcb"},
                    SessionCase{"TheUsersWayland", true, "wayland", "wayland", "wayland-generic"},
                    SessionCase{"TheUsersOffscreen", true, "wayland", "offscreen", "offscreen"}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

} // namespace
