// The application side of the popover bench's memory figure: the tray application started the way
// its main does (identity, keyring migration, single-instance claim, the real model and services,
// the tray with its popover, the banner, the model started), on a temporary home of its own. Once
// 20 text messages with codes have arrived (each shows the banner, the last one stays) and the popover
// is open, it prints its resident set size in kB; with --smaps it also writes to standard error where
// that memory lies. It has no vault, so the popover shows the items locked and no logins.
//
// Only the process's own objects are measured: no benchmark library, no test fixture.

#include "App/AppDelegate.h"
#include "App/VarnoletApp.h"
#include "Model/AppModel.h"
#include "Values/Defaults.h"
#include "Values/IncomingMessage.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"
#include "UI/Banner/Banner.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "ResidentSet.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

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

IncomingMessage message(int index)
{
    IncomingMessage message;
    message.text = QStringLiteral("Your code is %1.").arg(400000 + index);
    message.senderID = QStringLiteral("+1555010%1").arg(index % 10);
    message.sourceKey = QStringLiteral("messages");
    message.sourceLabel = QStringLiteral("Messages");
    message.date = QDateTime::currentDateTimeUtc().addSecs(-10 - 300 * (19 - index));
    message.messageID = QStringLiteral("bench-%1").arg(index);
    return message;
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
    const bool smaps = app.arguments().contains(QStringLiteral("--smaps"));
    // No welcome window: it is no part of what is measured.
    Defaults::standard().set(Prefs::Key::welcomed, true);
    QCoro::Task<Secrets::Migration> migration = Secrets::migrate();

    AppDelegate delegate;
    if (const std::optional<int> status = delegate.willFinishLaunching({})) {
        return *status;
    }
    QApplication::setWindowIcon(VarnoletApp::icon());
    VarnoletApp tray(AppModel::shared(), MenuBarPopover::shared());
    AppModel::shared().setBanner(&Banner::shared());
    QTimer::singleShot(0, &delegate, [&] {
        delegate.didFinishLaunching();
        for (int i = 0; i < 20; ++i) {
            AppModel::shared().ingest(message(i));
        }
        tray.popoverWindow().open();
        QTimer::singleShot(1000, &app, [smaps] {
            QTextStream(stdout) << ResidentSet::kB() << "\n";
            if (smaps) {
                QTextStream(stderr) << ResidentSet::table();
            }
            QCoreApplication::quit();
        });
    });
    const int status = app.exec();
    AppModel::shared().setBanner(nullptr);
    Banner::shared().closeWindow();
    return status;
}
