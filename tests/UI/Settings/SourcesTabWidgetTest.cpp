// The Sources tab on the model over recording services, on the test environment's Xvfb display and
// its real keyring: a tick updates the rows in place (an open menu and an open health popup stay
// open and advance), and the .env import reports what it stored or why it failed.

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/Plain.h"
#include "UI/Settings/AccountEditorWidget.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SettingsViewPresenter.h"
#include "UI/Settings/SourcesTabView.h"
#include "UI/Settings/SourcesTabWidget.h"

#include "Values/Prefs.h"
#include "System/Secrets.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "PostedEvents.h"

#include <QAbstractButton>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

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

// Outside texts in every row of the tab, each far longer than the row has room for: no control
// leaves the window (the content never grows wider than its viewport, which has no horizontal scroll
// bar), and each text is shown whole or ends in "…" with its whole text in its tool tip.
enum class Place { accountLabel, accountUser, accountStatus, ignoredSender, importResult, vaultError };

struct LongTextCase {
    const char* name;
    Place place;
    const char* text;
};

// A bounce address as real lists send them, one word with no place to break it.
constexpr const char* kBounce = "bounce-mc.us5_12345678.1234567-me=work.example@mail123.suw11.mcsv.net";
constexpr const char* kWords =
    "The server refused the login (AUTHENTICATIONFAILED) Invalid credentials (Failure) for "
    "first.last.with.a.long.name@subdomain.example.org on imap.subdomain.example.org:993, try again";

const LongTextCase kLongTextCases[] = {
    {"AccountLabel", Place::accountLabel, kBounce},
    {"AccountLabelOfWords", Place::accountLabel, kWords},
    {"AccountUser", Place::accountUser, kBounce},
    {"AccountStatus", Place::accountStatus, kWords},
    {"IgnoredSender", Place::ignoredSender, kBounce},
    {"IgnoredSenderOfWords", Place::ignoredSender, kWords},
    {"ImportResult", Place::importResult, kWords},
    {"VaultError", Place::vaultError, kWords},
};

class SourcesTabLongTextTest : public SourcesTabWidgetTest, public testing::WithParamInterface<LongTextCase> {};

TEST_P(SourcesTabLongTextTest, KeepsEveryControlInTheWindow)
{
    const LongTextCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    SourcesTab::Input input;
    input.now = clock.now();
    input.messagesEnabled = true;
    input.appleMailEnabled = true;
    input.hasVault = true;
    input.unlocked = true;
    MailAccount account = first;
    account.host = QStringLiteral("imap.") + QString(80, u'h') + QStringLiteral(".example");
    if (c.place == Place::accountLabel) {
        account.label = text;
    } else if (c.place == Place::accountUser) {
        account.user = text;
    }
    input.accounts = {account, second};
    input.status.insert(account.sourceKey(), c.place == Place::accountStatus ? SourceStatus::failed(text)
                                                                               : SourceStatus::live());
    input.ignoredSenders = {QStringLiteral("+15550100")};
    if (c.place == Place::ignoredSender) {
        input.ignoredSenders << text;
    }
    SourcesTabWidget tab({[input] { return input; }, {}, {}, {}}, {});
    if (c.place == Place::importResult) {
        tab.setImportResult(text);
    } else if (c.place == Place::vaultError) {
        tab.setVaultError(text);
    }
    tab.resize(int(SettingsViewPresenter::width), 1200);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));

    auto* form = tab.findChild<QScrollArea*>();
    ASSERT_NE(form, nullptr);
    QWidget* viewport = form->viewport();
    EXPECT_LE(form->widget()->width(), viewport->width()) << "the content is wider than its window";
    int controls = 0;
    for (QAbstractButton* control : tab.findChildren<QAbstractButton*>()) {
        if (!control->isVisibleTo(&tab) || control->window() != &tab) {
            continue;
        }
        ++controls;
        const QRect box(control->mapTo(viewport, QPoint(0, 0)), control->size());
        EXPECT_GE(box.left(), 0) << control->metaObject()->className() << " " << control->objectName().toStdString();
        EXPECT_LE(box.right(), viewport->width() - 1)
            << control->metaObject()->className() << " " << control->objectName().toStdString() << " "
            << control->text().toStdString() << " ends at " << box.right();
    }
    // Four switches, two info buttons beside the accounts' menus, Lock and its menu, Stop Ignoring…
    EXPECT_GE(controls, 12);

    // The label that holds the text: whole, or elided with the whole text a tool tip away.
    QLabel* holder = nullptr;
    for (QLabel* label : tab.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&tab)) {
            holder = label;
        }
    }
    ASSERT_NE(holder, nullptr);
    EXPECT_LE(holder->mapTo(viewport, QPoint(holder->width(), 0)).x(), viewport->width());
    auto* elided = qobject_cast<ElidedLabel*>(holder);
    ASSERT_NE(elided, nullptr) << "a plain label widens its row to its text";
    const QString shown = elided->shownText();
    EXPECT_LE(elided->fontMetrics().horizontalAdvance(shown.section(u'\n', -1)), elided->contentsRect().width());
    if (QString(shown).remove(u'\n').remove(u' ') == QString(text).remove(u' ')) {
        return; // shown whole on its lines
    }
    EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
    const QPoint inside = holder->rect().center();
    QHelpEvent help(QEvent::ToolTip, inside, holder->mapToGlobal(inside));
    QCoreApplication::sendEvent(holder, &help);
    EXPECT_TRUE(TestSupport::spinUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), Plain::toolTip(text));
    QToolTip::hideText();
}

INSTANTIATE_TEST_SUITE_P(Texts, SourcesTabLongTextTest, testing::ValuesIn(kLongTextCases),
                         [](const testing::TestParamInfo<LongTextCase>& info) {
                             return std::string(info.param.name);
                         });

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
