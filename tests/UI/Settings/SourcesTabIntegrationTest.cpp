// The Sources tab on the real source monitor: a Messages database that cannot be opened (a file
// that is not one; the test runs as root, which reads any file whatever its mode) shows the
// "Database Not Readable" row, whose "Show Folder" opens the database's folder; "Check Now" starts
// the source over.

#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SourcesTabView.h"
#include "UI/Settings/SourcesTabWidget.h"

#include "Messages/MessagesStore.h"
#include "Model/SourceMonitor.h"
#include "Model/Values/Prefs.h"
#include "Model/Values/SourceTexts.h"

#include "AppModelFixture.h"
#include "Async.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class SourcesTabOnTheMonitor : public ModelFixture {};

TEST_F(SourcesTabOnTheMonitor, UnreadableDatabaseLeadsToItsFolderAndCheckNowStartsOver)
{
    const QString path = MessagesStore::dbPath();
    ASSERT_TRUE(path.startsWith(QDir::homePath())) << path.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    set(Prefs::Key::messagesEnabled, true);
    SourceMonitor real({}, [](const MailAccount&) { return std::optional<bool>(false); }, defaults);
    AppModel model(AppModel::Services{
        .defaults = defaults,
        .vaultSession = *session,
        .monitor = real,
        .clipboard = clipboard,
        .keyTyper = typer,
        .hotkeys = hotkeys,
        .systemEvents = *systemEvents,
        .sound = sound,
        .beep = beep,
        .desktop = desktop,
        .clock = clock.function(),
    });
    real.start({});
    const auto status = [&] {
        const auto found = real.health().find(SourceMonitor::messagesKey);
        return found == real.health().end() ? SourceStatus::off() : found->second.status;
    };
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status() == SourceStatus::attention(SourceTexts::cannotOpenDatabase()); }));

    SourcesTabView view(model);
    view.show();
    view.widget().refresh();
    SettingRowWidget* database = view.widget().row("messages.database");
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->isVisible());
    EXPECT_EQ(database->row().title, "Database Not Readable");

    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    auto* showFolder = qobject_cast<QPushButton*>(database->trailing());
    ASSERT_NE(showFolder, nullptr);
    showFolder->click();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile(), QFileInfo(path).path());

    // Check Now starts the source over: its status is reset, then reported again.
    const std::optional<QDateTime> checked = real.health().at(SourceMonitor::messagesKey).lastChecked;
    real.check(SourceMonitor::messagesKey);
    EXPECT_NE(status(), SourceStatus::attention(SourceTexts::cannotOpenDatabase()));
    EXPECT_EQ(real.health().at(SourceMonitor::messagesKey).lastChecked, checked);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return status() == SourceStatus::attention(SourceTexts::cannotOpenDatabase()); }));

    // Switched off, the row goes at once.
    set(Prefs::Key::messagesEnabled, false);
    EXPECT_FALSE(database->isVisible());
}

} // namespace

#include "SourcesTabIntegrationTest.moc"
