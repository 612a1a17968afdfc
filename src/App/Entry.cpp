#include "Entry.h"

#include "AppDelegate.h"
#include "NetworkThreads.h"
#include "PlatformChoice.h"
#include "Probe.h"
#include "QuietLogs.h"
#include "QuitOnSignal.h"
#include "UI/Banner/Banner.h"
#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/ControlStyle.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "VarnoletApp.h"

#include "Mail/EnvImport.h"
#include "Mail/GoogleOAuth.h"
#include "Mail/MailAccount.h"
#include "Model/AppModel.h"
#include "System/HomeEnvironment.h"
#include "System/Secrets.h"
#include "System/Version.h"
#include "Values/Defaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace Entry {

namespace {

const QString kImportFlag = QStringLiteral("--import-env");
const QString kVaultProbe = QStringLiteral("--probe-vault");
// Qt gives its network thread 5 s to stop; an ended one is gone within microseconds.
constexpr std::chrono::seconds kNetworkThreadsEnd{5};

// The process holds mail passwords, tokens and TOTP secrets in memory: no core file may take them to
// disk (systemd-coredump keeps cores), and no other process of the user may attach to read them.
// Not dumpable, the process's /proc entries belong to root; those that are world-readable (stat,
// status, which polkit reads of its subject) stay readable.
void denyCoreDumpsAndTracing()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("varnolet"));
    QCoreApplication::setApplicationVersion(Version::text());
}

// The accounts' Google sign-in: refresh tokens become access tokens through the OAuth flow.
void wireGoogleSignIn()
{
    MailAccount::setGoogleSignIn({
        .accessToken = [](QString refreshToken) { return GoogleOAuth::accessToken(std::move(refreshToken)); },
        .tokenFailure =
            [](QString detail) {
                return std::make_exception_ptr(GoogleOAuth::Failure::token(std::move(detail)));
            },
    });
}

int importEnv(const QStringList& arguments)
{
    const qsizetype flag = arguments.indexOf(kImportFlag);
    if (flag + 1 >= arguments.size()) {
        Probe::standardOutput(QStringLiteral("Usage: Varnolet --import-env <path/to/.env>"));
        return 1;
    }
    const std::vector<MailAccount> read = MailAccount::load();
    std::vector<MailAccount> accounts = read;
    const EnvImport::Keyring keyring = EnvImport::Keyring::system();
    EnvImport::Written written;
    int count = 0;
    try {
        count = EnvImport::importCredentials(arguments[flag + 1], accounts, keyring, written);
    } catch (const EnvImport::ReadFailure& failure) {
        Probe::standardOutput(QStringLiteral("Import failed: ") + failure.message());
        return 1;
    } catch (const Secrets::Failure& failure) {
        Probe::standardOutput(QStringLiteral("Import failed: ") + failure.message());
        return 1;
    }
    // The keyring writes take a while, and the application may change the list meanwhile: the
    // accounts this run added go into the list as it is when saved, which is otherwise left alone.
    QSet<QUuid> readIds;
    for (const MailAccount& account : read) {
        readIds.insert(account.id);
    }
    std::vector<MailAccount> added;
    for (const MailAccount& account : accounts) {
        if (!readIds.contains(account.id)) {
            added.push_back(account);
        }
    }
    Defaults& store = Defaults::standard();
    MailAccount::update(store, [added](std::vector<MailAccount> list) {
        return MailAccount::withAdded(std::move(list), added);
    });
    const std::optional<QString> failure = store.flush();
    if (failure) {
        store.revert();
    }
    // What is listed now, after the save or without it: a password this run stored for an account
    // that did not get listed is taken back.
    const std::vector<MailAccount> listed = MailAccount::load(store);
    EnvImport::takeBack(written, listed, keyring);
    if (failure) {
        Probe::standardOutput(QStringLiteral("Import failed: ") + *failure);
        return 1;
    }
    QStringList users;
    for (const MailAccount& account : listed) {
        users << account.user;
    }
    Probe::standardOutput(QStringLiteral("Imported %1 password(s) for: ").arg(count) +
                          users.join(QStringLiteral(", ")));
    return 0;
}

QCoro::Task<void> runProbe(Probe::Routine routine)
{
    co_await routine();
    QCoreApplication::exit(0);
}

// The flag of the probe the arguments ask for.
std::optional<QString> probeOf(const QStringList& arguments)
{
    for (const auto& entry : Probe::all()) {
        if (arguments.contains(entry.first)) {
            return entry.first;
        }
    }
    return std::nullopt;
}

int commandLine(int argc, char** argv, const QStringList& arguments, const std::optional<QString>& probe)
{
    QuietLogs::install();
    // The vault probe builds the application's model, whose clipboard needs a GUI application: it
    // gets one on the offscreen platform, which needs no display, shows nothing and has a clipboard
    // of its own, so the probe's lock can never clear what the user copied.
    std::unique_ptr<QCoreApplication> app;
    if (probe == kVaultProbe) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    setIdentity();
    Secrets::migrateFile();
    wireGoogleSignIn();
    int status = 0;
    if (!probe) {
        status = importEnv(arguments);
    } else {
        // Started from the running loop, so that a probe that ends without waiting still ends it.
        std::optional<QCoro::Task<void>> task;
        QTimer::singleShot(0, app.get(),
                           [&task, routine = Probe::all().at(*probe)] { task.emplace(runProbe(routine)); });
        status = app->exec();
    }
    // A report or a result line that never reached its reader (a full disk, a closed descriptor)
    // leaves the caller nothing to go by: that is a failure, said where it can still be read.
    if (const std::optional<QString> failure = Probe::outputFailure()) {
        std::fprintf(stderr, "Varnolet: the output could not be written: %s\n",
                     failure->toLocal8Bit().constData());
        std::fflush(stderr);
        return 1;
    }
    return status;
}

// Settings still waiting to be written when the loop has ended (the disk stayed full, another
// program kept the lock) go with the process: whoever ended it hears which, and that it failed.
int reportLostSettings(int status)
{
    Defaults& settings = Defaults::standard();
    const QStringList lost = settings.pendingKeys();
    if (lost.isEmpty()) {
        return status;
    }
    const std::optional<QString> why = settings.saveFailure();
    const QString line =
        QStringLiteral("Varnolet: these settings could not be saved and are lost: “%1”%2.")
            .arg(lost.join(QStringLiteral("”, “")), why ? QStringLiteral(" (%1)").arg(*why) : QString());
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return status != 0 ? status : 1;
}

int application(int argc, char** argv)
{
    PlatformChoice platform;
    QApplication app(argc, argv);
    platform.made();
    const QuitOnSignal quitOnSignal;
    ControlStyle::install();
    AccessibleWidgets::install();
    setIdentity();
    // No application display name: Qt would append it to every window's title ("Varnolet Settings
    // — Varnolet"); each window names itself.
    QGuiApplication::setDesktopFileName(QStringLiteral("varnolet"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Off the main thread; the keyring requests made later (the model's first reads) come after it.
    QCoro::Task<Secrets::Migration> migration = Secrets::migrate();
    wireGoogleSignIn();

    AppDelegate delegate;
    if (const std::optional<int> status =
            delegate.willFinishLaunching(AppDelegate::urlArguments(app.arguments()))) {
        return *status;
    }
    QApplication::setWindowIcon(VarnoletApp::icon());
    VarnoletApp scenes(AppModel::shared(), MenuBarPopover::shared());
    AppModel::shared().setBanner(&Banner::shared());
    QTimer::singleShot(0, &delegate, &AppDelegate::didFinishLaunching);
    const int status = app.exec();
    // The model keeps a plain pointer to the banner, whose window goes with the application.
    AppModel::shared().setBanner(nullptr);
    Banner::shared().closeWindow();
    return reportLostSettings(status);
}

} // namespace

int main(int argc, char** argv)
{
    HomeEnvironment::settle(); // before anything reads a path, in every mode
    denyCoreDumpsAndTracing(); // before any secret is read, in every mode
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    int status = 0;
    if (arguments.contains(kImportFlag)) {
        status = commandLine(argc, argv, arguments, std::nullopt);
    } else if (const std::optional<QString> probe = probeOf(arguments)) {
        status = commandLine(argc, argv, arguments, probe);
    } else {
        status = application(argc, argv);
    }
    // Each mode's application object is gone, and with it the network managers it owned; their
    // threads end before the process exits.
    NetworkThreads::awaitEnd(kNetworkThreadsEnd);
    return status;
}

} // namespace Entry
