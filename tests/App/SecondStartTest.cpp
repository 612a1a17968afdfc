// A later start of the real binary against a first instance in this process: the application's own
// AppDelegate claims the single-instance name and wires it, as a launch does, to VarnoletApp's tray
// and popover on the model over recording services. The binary hands its links over the session bus
// and ends; the popover here opens on the search. The test runs on a session bus of its own (the
// binary inherits it) and under trayer on the test display.

#include "SetUpScripts.h"
#include "VarnoletProcess.h"

#include "App/AppDelegate.h"
#include "App/SingleInstance.h"
#include "App/VarnoletApp.h"
#include "UI/MenuBar/CodeRowWidget.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/MenuContentWidget.h"
#include "UI/MenuBar/PopoverWindow.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Scenes.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "CaseNames.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QProcess>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

const QString kBankSender = QStringLiteral("alerts@harborbank.example");

// A mail from a bank with a code, `agoSecs` before the start.
IncomingMessage bankMail(const QString& id, double agoSecs)
{
    IncomingMessage message = mail(id, agoSecs, QStringLiteral("Your Harbor Bank sign-in code is 551234."));
    message.subject = QStringLiteral("Your sign-in code");
    message.senderName = QStringLiteral("Harbor Bank");
    message.senderID = kBankSender;
    message.links.clear();
    return message;
}

class SecondStart : public ModelFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "needs the test display";
        set(Prefs::Key::welcomed, true);
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                              "120", "--height", "24"});
        ASSERT_TRUE(tray.waitForStarted(10'000)) << tray.errorString().toStdString();

        // The launch's steps, in the order the application takes them.
        menuBarPopover = std::make_unique<MenuBarPopover>(m());
        delegate = std::make_unique<AppDelegate>(m(), *menuBarPopover);
        // As the real binary's own instance: its later starts count as the same build and hand over.
        ASSERT_FALSE(SingleInstance::buildOf(varnoletBinary()).isEmpty()) << "the program has no build ID";
        ASSERT_EQ(delegate->willFinishLaunching({}, SingleInstance::buildOf(varnoletBinary())), std::nullopt)
            << "another instance holds the name";
        ASSERT_TRUE(TestSupport::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));
        app = std::make_unique<VarnoletApp>(m(), *menuBarPopover);
        app->content().clock = clock.function();
        delegate->didFinishLaunching();
        ASSERT_TRUE(TestSupport::spinUntil(
            [&] { return app->trayIcon() && !app->trayIcon()->geometry().isEmpty(); }, 10s))
            << "trayer did not embed the icon";
        ASSERT_FALSE(window().isVisible());
    }

    void TearDown() override
    {
        app.reset();
        m().setPopover(nullptr);
        delegate.reset();
        // The launch added these windows on this test's model.
        Scenes::add(Scenes::settings, {});
        Scenes::add(Scenes::welcome, {});
        menuBarPopover.reset();
        if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            if (!tray.waitForFinished(5'000)) {
                tray.kill();
                tray.waitForFinished(5'000);
            }
        }
    }

    PopoverWindow& window() { return app->popoverWindow(); }
    QLineEdit& field() { return *window().content()->searchField(); }

    bool opened()
    {
        return TestSupport::spinUntil([&] { return window().isVisible() && window().isActiveWindow(); }, 10s);
    }
    bool fieldFocused()
    {
        return TestSupport::spinUntil([&] { return field().hasFocus(); }, 10s);
    }

    // The real binary started again with `arguments`: it must hand them over and end at once.
    void startAgain(const QStringList& arguments)
    {
        const VarnoletRun second = runVarnolet(arguments, {{"QT_QPA_PLATFORM", "xcb"}}, 30s);
        EXPECT_TRUE(second.finished) << "the later start did not end";
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_EQ(second.out, "");
        // This process still holds the name: the later start did not become an instance.
        QDBusConnection bus = QDBusConnection::sessionBus();
        EXPECT_EQ(bus.interface()->serviceOwner(QString(SingleInstance::serviceName)).value(), bus.baseService());
    }

    // The item is listed as a row of the popover.
    bool rowShown(const QUuid& id)
    {
        CodeRowWidget* row = window().content()->rowWidget(id);
        return row && row->isVisible();
    }
    bool cardShown()
    {
        CodeCardWidget* card = window().content()->cardWidget();
        return card && card->isVisible();
    }

    QProcess tray;
    std::unique_ptr<MenuBarPopover> menuBarPopover;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VarnoletApp> app;
};

TEST_F(SecondStart, OpensThePopoverOnTheLinksSearch)
{
    ingest(bankMail(QStringLiteral("bank"), 60));
    ingest(text(QStringLiteral("other"), 10));
    ASSERT_EQ(m().items().size(), 2u);
    const QUuid bank = m().items().at(1).id;
    const QUuid other = m().items().at(0).id;
    ASSERT_EQ(m().items().at(1).sender, kBankSender);

    startAgain({QStringLiteral("varnolet:?q=bank")});

    ASSERT_TRUE(opened()) << "the popover did not open";
    EXPECT_EQ(field().text(), QStringLiteral("bank"));
    EXPECT_TRUE(fieldFocused());
    EXPECT_TRUE(field().isVisible());
    EXPECT_EQ(m().searchRequest(), std::nullopt) << "the popover took the request";
    EXPECT_TRUE(rowShown(bank)) << "the matching item is listed";
    EXPECT_FALSE(rowShown(other)) << "an item that does not match is not listed";
    EXPECT_FALSE(cardShown()) << "no latest card while searching";
}

// The desktop's road for a link: after the install script (into a staged root, whose data folder
// is on XDG_DATA_DIRS and whose programs are on PATH), the user's mimeapps.list names the installed
// desktop file as the handler of varnolet: links, and xdg-open of such a link starts the installed
// program, which hands the link over like any later start.
TEST_F(SecondStart, ALinkOpenedThroughTheDesktopReachesThePopover)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the install script's system steps go through sudo, which may ask for a password here";
    }
    ingest(bankMail(QStringLiteral("bank"), 60));
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    ::chmod(stage.path().toLocal8Bit().constData(), 0755);
    const ScriptRun installed =
        SetUpScripts(stage.path(), QProcessEnvironment::systemEnvironment(), nullptr).run(RunAs::root, "install-app");
    ASSERT_TRUE(installed.finished && installed.exitCode == 0) << installed.output.toStdString();
    QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "the install wrote no handler entry for the user";
    EXPECT_TRUE(QString::fromUtf8(list.readAll()).split(u'\n').contains("x-scheme-handler/varnolet=varnolet.desktop"));

    QProcessEnvironment desktop = varnoletEnvironment({{"QT_QPA_PLATFORM", "xcb"}});
    desktop.insert(QStringLiteral("XDG_DATA_DIRS"), stage.path() + QStringLiteral("/usr/local/share:/usr/share"));
    desktop.insert(QStringLiteral("PATH"), stage.path() + QStringLiteral("/usr/local/bin:") + desktop.value("PATH"));
    desktop.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const VarnoletRun query = runProgram("xdg-mime", {"query", "default", "x-scheme-handler/varnolet"}, desktop, 30s);
    EXPECT_EQ(query.out, "varnolet.desktop\n") << query.err.toStdString();

    const VarnoletRun xdgOpen = runProgram("xdg-open", {"varnolet:?q=bank"}, desktop, 30s);
    EXPECT_TRUE(xdgOpen.finished) << "xdg-open did not end";
    EXPECT_EQ(xdgOpen.exitCode, 0) << xdgOpen.out.toStdString() << xdgOpen.err.toStdString();
    ASSERT_TRUE(opened()) << "the popover did not open";
    EXPECT_EQ(field().text(), QStringLiteral("bank"));
    EXPECT_TRUE(fieldFocused());
}

// What the popover was doing when the request came.
enum class Before {
    closed,          // never opened
    openOnBank,      // open, on the search "bank"
    closedAfterBank, // opened on "bank", then closed
};

struct RequestCase {
    const char* name;
    Before before;
    // The later start's arguments; nothing: the Search Codes key instead of a start.
    std::optional<QStringList> arguments;
    bool shown;
    QString query;
    // Whether the field has the focus, where a request defines it.
    std::optional<bool> focused;
};

using TestSupport::PrintTo;

class SecondStartRequests : public SecondStart, public testing::WithParamInterface<RequestCase> {};

TEST_P(SecondStartRequests, ReachThePopover)
{
    const RequestCase& c = GetParam();
    ingest(bankMail(QStringLiteral("bank"), 60));
    if (c.before != Before::closed) {
        delegate->openURL(QStringLiteral("varnolet:?q=bank"));
        ASSERT_TRUE(opened());
        ASSERT_TRUE(fieldFocused());
        ASSERT_EQ(field().text(), QStringLiteral("bank"));
    }
    if (c.before == Before::closedAfterBank) {
        window().hide();
        // Qt takes the display's focus-out as final only a moment later, unless a focus-in comes
        // first; a window shown again meanwhile (no window manager here) keeps the display's focus
        // without becoming active. Wait until the focus-out is taken.
        ASSERT_TRUE(TestSupport::spinUntil([] { return QGuiApplication::focusWindow() == nullptr; }, 10s));
    }

    if (c.arguments) {
        startAgain(*c.arguments);
    } else {
        m().searchCodes();
    }
    QCoreApplication::processEvents();

    if (c.shown) {
        ASSERT_TRUE(opened()) << "the popover is not shown";
    } else {
        EXPECT_FALSE(window().isVisible());
    }
    EXPECT_EQ(field().text(), c.query);
    EXPECT_EQ(app->content().query(), c.query);
    if (c.focused) {
        EXPECT_EQ(fieldFocused(), *c.focused);
    }
    // A link is never left waiting in the model: it was taken, or ignored.
    EXPECT_EQ(m().searchRequest(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SecondStartRequests,
    testing::Values(
        RequestCase{"SearchCodesWhileClosed", Before::closed, std::nullopt, true, "", true},
        RequestCase{"SearchCodesWhileOpenEmptiesTheSearch", Before::openOnBank, std::nullopt, true, "", true},
        RequestCase{"ALinkWhileOpenReplacesTheQuery", Before::openOnBank, QStringList{"varnolet:?q=acme"}, true,
                    "acme", true},
        RequestCase{"ALinkAfterAClosedSearchReplacesIt", Before::closedAfterBank, QStringList{"varnolet:?q=acme"},
                    true, "acme", true},
        RequestCase{"ALinkWithoutQIsTheEmptySearch", Before::closed, QStringList{"varnolet:?x=1"}, true, "", true},
        RequestCase{"ALinkWithoutAQueryEmptiesTheSearch", Before::closedAfterBank, QStringList{"varnolet:"}, true,
                    "", true},
        RequestCase{"TheLastOfTwoLinks", Before::closed, QStringList{"varnolet:?q=first", "varnolet:?q=second"},
                    true, "second", true},
        RequestCase{"AnotherSchemeIsIgnored", Before::closed, QStringList{"https://example.com/?q=bank"}, false,
                    "", std::nullopt},
        RequestCase{"TheSchemeInCapitalsIsIgnored", Before::openOnBank, QStringList{"Varnolet:?q=upper"}, true,
                    "bank", std::nullopt},
        RequestCase{"NoLinkShowsThePopoverOnItsSearch", Before::closedAfterBank, QStringList{}, true, "bank",
                    std::nullopt}),
    TestSupport::CaseName());

} // namespace
