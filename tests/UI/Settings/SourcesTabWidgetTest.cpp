// The Sources tab on the model over recording services, on the test environment's Xvfb display and
// its real keyring: a tick updates the rows in place (an open menu and an open health popup stay
// open and advance), and the .env import reports what it stored or why it failed.

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/Plain.h"
#include "UI/Settings/AccountEditorWidget.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SourcesTabView.h"
#include "UI/Settings/SourcesTabWidget.h"

#include "Values/Prefs.h"
#include "System/Secrets.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "PostedEvents.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;

class SourcesTabWidgetTest : public ModelFixture {
protected:
    void SetUp() override
    {
        unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        first = MailAccount::guess("first-" + unique + "@example.org");
        second = MailAccount::guess("second-" + unique + "@gmail.com");
        m().setAccounts({first, second});
        SourceHealth health;
        health.status = SourceStatus::live();
        health.lastChecked = clock.now().addSecs(-30);
        health.retryAt = clock.now().addSecs(10);
        monitor.setHealth({{first.sourceKey(), health}});
        view = std::make_unique<SourcesTabView>(m());
        view->resize(560, 700);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        for (const MailAccount& account : m().accounts()) {
            Secrets::removeBlocking(account.credentialKey());
        }
    }
    void tick()
    {
        clock.advance(1000);
        m().tick();
        QCoreApplication::processEvents();
    }

    QString unique;
    MailAccount first;
    MailAccount second;
    std::unique_ptr<SourcesTabView> view;
};

TEST_F(SourcesTabWidgetTest, TicksUpdateInPlaceAndKeepPopupsOpen)
{
    SourcesTabWidget& tab = view->widget();
    SettingRowWidget* row = tab.row(first.sourceKey());
    ASSERT_NE(row, nullptr);
    const int rebuilds = tab.rebuilds();

    SettingInfoWidget* info = tab.info(first.sourceKey());
    ASSERT_NE(info, nullptr);
    info->click();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return info->popup()->isVisible(); }));
    auto* retry = info->popup()->findChild<QLabel*>(QStringLiteral("retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Retrying in 10s");

    auto* menuButton = tab.findChild<QToolButton*>(second.sourceKey() + ".menu");
    ASSERT_NE(menuButton, nullptr);
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    EXPECT_TRUE(info->popup()->isVisible());
    EXPECT_EQ(retry->text(), "Retrying in 7s");
    EXPECT_EQ(tab.row(first.sourceKey()), row) << "a tick made the row again";
    EXPECT_EQ(tab.rebuilds(), rebuilds);

    // A changed account updates its row; another account in the list makes the rows again.
    MailAccount renamed = first;
    renamed.label = "Renamed <b>";
    m().save(renamed);
    EXPECT_EQ(tab.row(first.sourceKey()), row);
    EXPECT_EQ(row->titleLabel()->text(), "Renamed <b>");
    EXPECT_EQ(row->titleLabel()->textFormat(), Qt::PlainText);
    m().save(MailAccount::guess("third-" + unique + "@example.org"));
    EXPECT_EQ(tab.rebuilds(), rebuilds + 1);
}

TEST_F(SourcesTabWidgetTest, CheckNowAndSwitchesReachTheModel)
{
    SourcesTabWidget& tab = view->widget();
    SettingInfoWidget* info = tab.info(first.sourceKey());
    info->click();
    auto* check = info->popup()->findChild<QPushButton*>();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled());
    check->click();
    EXPECT_TRUE(monitor.calls.contains("check " + first.sourceKey()));

    set(Prefs::Key::receivedCodes, false);
    set(Prefs::Key::signInLinks, false);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(tab.caption("pausedNote")->isVisible());
}

// With the account editor and an account menu open, ticks read nothing from the keyring: what
// the views show of stored secrets was asked once, when they opened.
TEST_F(SourcesTabWidgetTest, OpenEditorAndMenuReadNothingOnTicks)
{
    // The lookups the views make as they open are queued on the keyring's one worker; a no-op
    // queued behind them ends after them, and the count settles when one pass adds nothing.
    const auto settle = [] {
        std::uint64_t before = 0;
        do {
            before = Secrets::lookupCount();
            ASSERT_TRUE(TestSupport::awaitVoid(Secrets::run([] {})));
            ASSERT_TRUE(TestSupport::postedEventsDelivered());
        } while (Secrets::lookupCount() != before);
    };
    settle();
    const std::uint64_t atStart = Secrets::lookupCount();

    emit view->editRequested(first);
    auto* editor = view->window()->findChild<AccountEditorWidget*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return editor->isVisible(); }));
    auto* menuButton = view->widget().findChild<QToolButton*>(second.sourceKey() + ".menu");
    ASSERT_NE(menuButton, nullptr);
    ASSERT_NE(menuButton->menu(), nullptr);
    QMenu* menu = menuButton->menu();
    menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return menu->isVisible(); }));
    settle();
    // The counter does see keyring traffic: opening the editor asked the keyring once.
    EXPECT_GT(Secrets::lookupCount(), atStart);

    const std::uint64_t opened = Secrets::lookupCount();
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    settle();
    EXPECT_EQ(Secrets::lookupCount(), opened);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(menu->isVisible());
    menu->close();
    editor->reject();
}

// Error and status texts of the tab stay on their line: a long one ends in "…" at the width it gets
// (the status beside a switch at most 160 pixels), never cut mid-letter, and its whole text, escaped,
// is the tool tip of its row or line. A short one is shown whole.
TEST_F(SourcesTabWidgetTest, LongErrorsAreElidedWithTheWholeTextInTheToolTip)
{
    const QString refused = QStringLiteral("The server refused the login (AUTHENTICATIONFAILED) <b>Invalid</b> "
                                           "credentials (Failure) for ann.example@example.org on imap.example.org");
    const QString longest = refused + QStringLiteral(" ") + QString(200, u'x');
    SourcesTab::Input input;
    input.now = clock.now();
    input.accounts = {first, second};
    input.status.insert(first.sourceKey(), SourceStatus::failed(refused));
    input.status.insert(second.sourceKey(), SourceStatus::attention(QStringLiteral("Needs sign-in")));
    SourcesTabWidget tab({[input] { return input; }, {}, {}, {}}, {});
    tab.setImportResult(longest);
    tab.setVaultError(longest);
    tab.resize(560, 900);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));

    struct Line {
        QString name;
        QString text;
        QWidget* tipOwner; // nullptr: the line itself
        int widest;
    };
    const std::vector<Line> lines = {
        {first.sourceKey() + ".status", refused, tab.row(first.sourceKey()), int(SourcesTab::statusTextWidth)},
        {QStringLiteral("importResult"), longest, nullptr, tab.width()},
        {QStringLiteral("vaultError"), longest, nullptr, tab.width()},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name.toStdString());
        auto* label = qobject_cast<ElidedLabel*>(tab.caption(line.name));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_LE(label->width(), line.widest);
        EXPECT_GT(label->width(), 40) << "squeezed to nothing";
        EXPECT_TRUE(label->shownText().endsWith(u'…')) << label->shownText().toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->contentsRect().width());
        EXPECT_EQ(label->text(), line.text);
        QWidget* owner = line.tipOwner ? line.tipOwner : label;
        EXPECT_EQ(owner->toolTip(), Plain::toolTip(line.text));
        EXPECT_TRUE(owner->toolTip().contains("&lt;b&gt;Invalid&lt;/b&gt;"));
    }
    auto* shortStatus = qobject_cast<ElidedLabel*>(tab.caption(second.sourceKey() + ".status"));
    ASSERT_NE(shortStatus, nullptr);
    EXPECT_EQ(shortStatus->shownText(), "Needs sign-in");
}

struct ImportCase {
    const char* name;
    const char* contents; // nullptr: no such file
    const char* result;   // nullptr: the import's own error text
    int added;
};

class SourcesTabImportTest : public SourcesTabWidgetTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(SourcesTabImportTest, ReportsTheOutcome)
{
    const ImportCase& c = GetParam();
    const QString path = home.filePath(".env");
    if (c.contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString::fromUtf8(c.contents).arg(unique).toUtf8());
    }
    const std::vector<MailAccount> before = m().accounts();
    QSignalSpy finished(view.get(), &SourcesTabView::importFinished);
    view->importEnv(path);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return finished.count() == 1; }));
    ASSERT_TRUE(view->importResult());
    if (c.result) {
        EXPECT_EQ(*view->importResult(), QString::fromUtf8(c.result));
    } else {
        EXPECT_FALSE(view->importResult()->startsWith("Imported"));
    }
    EXPECT_EQ(view->widget().caption("importResult")->text(), *view->importResult());
    EXPECT_EQ(m().accounts().size(), before.size() + std::size_t(c.added));
    if (c.added == 0) {
        EXPECT_EQ(m().accounts(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SourcesTabImportTest,
    testing::Values(ImportCase{"onePassword", "NEW_USER=new-%1@example.net\nNEW_PASS=pw\n", "Imported 1 password", 1},
                    ImportCase{"nothing", "# no pairs\n", "Imported 0 passwords", 0},
                    ImportCase{"missingFile", nullptr, nullptr, 0}),
    [](const testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

} // namespace

// A saved import that cannot be decoded still unlocks (received codes stay usable); the Bitwarden
// row says why instead of "0 codes", and keeps Refresh and Remove Saved Import.
class SourcesTabDamagedVault : public ModelFixture {};

TEST_F(SourcesTabDamagedVault, SaysWhyUnderTheBitwardenRowUntilLocked)
{
    ModelFixture& f = *this;
    const QString why = QStringLiteral("The saved codes cannot be read. Expected a list. Import them again, or remove the import.");
    f.set(Prefs::Key::vaultImportedAt, f.clock.now().addSecs(-60));
    f.readError = std::make_exception_ptr(VaultSession::Unreadable(why));
    SourcesTabView view(f.m());
    view.resize(560, 700);
    view.show();
    auto* widget = view.findChild<SourcesTabWidget*>();
    ASSERT_NE(widget, nullptr);
    QLabel* error = widget->caption(QStringLiteral("vaultError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisible());

    f.unlock();
    QCoreApplication::processEvents();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), why);
    EXPECT_TRUE(widget->row(QStringLiteral("vault"))->row().subtitle->startsWith("Saved codes can't be read"));
    auto* menu = widget->findChild<QToolButton*>(QStringLiteral("vaultMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->menu(), nullptr);
    for (QAction* action : menu->menu()->actions()) {
        if (!action->isSeparator()) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
    }

    f.m().vaultSession().lock();
    QCoreApplication::processEvents();
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(widget->row(QStringLiteral("vault"))->row().subtitle->startsWith("Locked"));
}
