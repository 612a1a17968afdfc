// The application side of the popover benches: the tray application started the way its main does
// (identity, keyring migration, single-instance claim, the real model and services, the tray with
// its popover, the banner, the model started), on a temporary home of its own.
//
// Without arguments (the memory figure): once 20 text messages with codes have arrived (each shows
// the banner, the last one stays) and the popover is open, it prints its resident set size in kB;
// with --smaps it also writes to standard error where that memory lies. It has no vault, so the
// popover shows the items locked and no logins.
//
// With --scene NAME it sets a scene up, prints "ready" and runs until it is terminated, so that the
// idle bench can read its processor time from /proc over a window:
//   popover  the popover open with six rings: three 10-minute codes and three 30-second vault codes
//            (pinned logins, unlocked through the polkit authority the bench plays on the system bus
//            socket of the child's mount namespace; without it the three codes stay alone)
//   banner   one code arrived, its banner shown, the popover closed
//   idle     no window open, Messages on (an empty chat.db) and 20 items in the list
//
// Only the process's own objects are measured: no benchmark library, no test fixture.

#include "App/AppDelegate.h"
#include "App/VarnoletApp.h"
#include "Model/AppModel.h"
#include "System/Secrets.h"
#include "UI/Banner/Banner.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"
#include "Values/Defaults.h"
#include "Values/IncomingMessage.h"
#include "Values/Prefs.h"
#include "Vault/VaultStorage.h"

#include "ResidentSet.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <VarnoletCore/OptionalLibrary.h>

#include <sqlite3.h>

namespace {

// The home, configuration, data and cache folders all inside `root`.
void useHome(const QString& root)
{
    const QDir dir(root);
    const auto folder = [&](const char* name, const char* variable) {
        dir.mkpath(QString::fromLatin1(name));
        qputenv(variable, dir.filePath(QString::fromLatin1(name)).toLocal8Bit());
    };
    qputenv("HOME", root.toLocal8Bit());
    folder(".config", "XDG_CONFIG_HOME");
    folder(".local/share", "XDG_DATA_HOME");
    folder(".cache", "XDG_CACHE_HOME");
}

// The `index`th of `count` messages, `spacing` seconds apart, the last 10 s ago.
IncomingMessage message(int index, int count, int spacing)
{
    IncomingMessage message;
    message.text = QStringLiteral("Your code is %1.").arg(400000 + index);
    message.senderID = QStringLiteral("+1555010%1").arg(index % 10);
    message.sourceKey = QStringLiteral("messages");
    message.sourceLabel = QStringLiteral("Messages");
    message.date = QDateTime::currentDateTimeUtc().addSecs(-10 - spacing * (count - 1 - index));
    message.messageID = QStringLiteral("bench-%1").arg(index);
    return message;
}

void ingest(int count, int spacing = 300)
{
    for (int i = 0; i < count; ++i) {
        AppModel::shared().ingest(message(i, count, spacing));
    }
}

// An empty Messages database where the Messages source looks, so that its watcher runs.
bool makeChatDatabase(const QString& home)
{
    const QString folder = home + QStringLiteral("/Library/Messages");
    QDir().mkpath(folder);
    // Through the library as the application opens it, so that linking it does not add to the
    // memory this program measures.
    static decltype(&sqlite3_open) open = nullptr;
    static decltype(&sqlite3_exec) exec = nullptr;
    static decltype(&sqlite3_close) close = nullptr;
    static const VarnoletCore::OptionalLibrary library(
        "libsqlite3.so.0", {{"sqlite3_open", open}, {"sqlite3_exec", exec}, {"sqlite3_close", close}},
        "no chat.db for the idle scene");
    if (!library.isLoaded()) {
        return false;
    }
    sqlite3* db = nullptr;
    const QByteArray path = (folder + QStringLiteral("/chat.db")).toLocal8Bit();
    bool ok = open(path.constData(), &db) == SQLITE_OK &&
              exec(db,
                   "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL);"
                   "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT,"
                   " attributedBody BLOB, date INTEGER, handle_id INTEGER DEFAULT 0,"
                   " is_from_me INTEGER DEFAULT 0);",
                   nullptr, nullptr, nullptr) == SQLITE_OK;
    close(db);
    return ok;
}

VaultSession::Codes logins()
{
    VaultSession::Codes codes;
    for (int i = 0; i < 3; ++i) {
        VarnoletCore::VaultCode code;
        code.id = "bench-login-" + std::to_string(i);
        code.name = "Login " + std::to_string(i);
        code.secret = "JBSWY3DPEHPK3PXP"; // the RFC 4226 test key, not anyone's secret
        codes.push_back(code);
    }
    return codes;
}

// Stores three logins, pins them and unlocks, as a user would with the Unlock button.
QCoro::Task<void> unlockWithLogins()
{
    Defaults& defaults = Defaults::standard();
    QStringList pins;
    for (const VarnoletCore::VaultCode& code : logins()) {
        pins << QString::fromStdString(code.id);
    }
    try {
        co_await VaultStorage::write(defaults, logins(), QDateTime::currentDateTimeUtc());
        defaults.set(Prefs::Key::launcherPins, pins);
        co_await AppModel::shared().unlock();
    } catch (const std::exception& error) {
        QTextStream(stderr) << "no vault codes: " << error.what() << "\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    useHome(home.path());

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnolet"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Varnolet"));
    QGuiApplication::setDesktopFileName(QStringLiteral("varnolet"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = app.arguments();
    const qsizetype sceneAt = arguments.indexOf(QStringLiteral("--scene"));
    const QString scene = sceneAt >= 0 ? arguments.value(sceneAt + 1) : QString();
    // No welcome window: it is no part of what is measured.
    Defaults::standard().set(Prefs::Key::welcomed, true);
    Defaults::standard().set(Prefs::Key::autoCopy, false);
    if (scene == QLatin1String("idle")) {
        if (!makeChatDatabase(home.path())) {
            return 1;
        }
        Defaults::standard().set(Prefs::Key::messagesEnabled, true);
    }
    if (scene == QLatin1String("popover")) {
        Defaults::standard().set(Prefs::Key::bitwardenEnabled, true);
    }
    QCoro::Task<Secrets::Migration> migration = Secrets::migrate();

    AppDelegate delegate;
    if (const std::optional<int> status = delegate.willFinishLaunching({})) {
        return *status;
    }
    QApplication::setWindowIcon(VarnoletApp::icon());
    VarnoletApp tray(AppModel::shared(), MenuBarPopover::shared());
    AppModel::shared().setBanner(&Banner::shared());
    std::optional<QCoro::Task<void>> unlocking;
    const auto ready = [] {
        QTextStream(stdout) << "ready\n" << Qt::flush;
    };
    QTimer::singleShot(0, &delegate, [&] {
        delegate.didFinishLaunching();
        if (scene == QLatin1String("popover")) {
            ingest(3, 60); // all three still running
            unlocking.emplace(unlockWithLogins());
            QTimer::singleShot(1000, &app, [&] {
                Banner::shared().hide(std::chrono::milliseconds(0));
                tray.popoverWindow().open();
                QTimer::singleShot(1000, &app, ready);
            });
            return;
        }
        if (scene == QLatin1String("banner")) {
            ingest(1);
            QTimer::singleShot(1000, &app, ready);
            return;
        }
        if (scene == QLatin1String("idle")) {
            ingest(20);
            QTimer::singleShot(1000, &app, [&] {
                Banner::shared().hide(std::chrono::milliseconds(0));
                QTimer::singleShot(1000, &app, ready);
            });
            return;
        }
        ingest(20);
        tray.popoverWindow().open();
        ResidentSet::reportLater(1000);
    });
    const int status = app.exec();
    AppModel::shared().setBanner(nullptr);
    Banner::shared().closeWindow();
    return status;
}
