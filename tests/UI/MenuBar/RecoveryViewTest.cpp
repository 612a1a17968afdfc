/*
 * Tests RecoveryView on the model fixture: a table of arranged cases checks its state, panel
 * message, monitoring summary and whether Check is enabled. Other tests follow account statuses,
 * the unlock prompt, the copy routes, pruning, the time format of rows and the settings tabs.
 * view() makes the presenter on first use, so a test arranges the model first and the view reads
 * it from the start. The destructor drops the presenter before the fixture's own members are torn
 * down.
 */
#include "UI/MenuBar/RecoveryView.h"

#include "AppModelFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;

// Like the scenes' helper, with an enabled flag so a case can hold an account that is present but
// off.
MailAccount account(const char* label, bool enabled = true)
{
    MailAccount made = MailAccount::guess(QStringLiteral("me@") + QLatin1String(label) + QStringLiteral(".example"));
    made.label = QLatin1String(label);
    made.enabled = enabled;
    return made;
}

class RecoveryViewTest : public ModelFixture {
public:
    RecoveryView& view()
    {
        // Made on first use, so a StateCase's arrange step runs before the view exists.
        if (!presenter) {
            presenter = std::make_unique<RecoveryView>(m(), beep);
            // The view shares the fixture's clock, so clock.advance moves the view's time too.
            presenter->clock = clock.function();
        }
        return *presenter;
    }

    void setStatus(const MailAccount& which, SourceStatus status)
    {
        SourceHealth health;
        health.status = std::move(status);
        auto records = monitor.records;
        records[which.sourceKey()] = health;
        monitor.setHealth(records);
    }

    // A mail kept for the window, `ago` seconds before now.
    void keep(const QString& id, double ago, QString body = QStringLiteral("Enter the verification code from the app"))
    {
        // The default body holds "verification", the text that PruningReselectsTheNewest copies.
        IncomingMessage message = codelessMail(id, ago);
        message.text = std::move(body);
        // With no account set, the mail takes a fixed source key; otherwise it belongs to the
        // first account the model holds.
        message.sourceKey = m().accounts().empty() ? QStringLiteral("applemail") : m().accounts()[0].sourceKey();
        m().recovery().record(message, clock.now());
    }

    // The presenter is made from the fixture's model and beep, so it is reset before they go.
    ~RecoveryViewTest() override { presenter.reset(); }

    std::unique_ptr<RecoveryView> presenter;
};

// One row of the state table: how to arrange the fixture, then the expected state, panel message,
// monitoring summary and Check button.
struct StateCase {
    const char* name;
    std::function<void(RecoveryViewTest&)> arrange;
    RecoveryView::State state;
    QString message;
    QString summary;
    bool checkEnabled;
};

class RecoveryStates : public RecoveryViewTest, public testing::WithParamInterface<StateCase> {};

// The panel message is compared only outside the list state, whose row leaves it empty.
TEST_P(RecoveryStates, FirstStateThatApplies)
{
    const StateCase& row = GetParam();
    row.arrange(*this);
    EXPECT_EQ(view().state(), row.state);
    if (row.state != RecoveryView::State::list) {
        EXPECT_EQ(view().panel().message, row.message);
    }
    EXPECT_EQ(view().monitoringSummary(), row.summary);
    EXPECT_EQ(view().checkEnabled(), row.checkEnabled);
}

// Each instance is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecoveryStates,
    testing::Values(
        StateCase{"MonitoringOff", [](RecoveryViewTest& f) { f.set(Prefs::Key::receivedCodes, false); f.m().setAccounts({account("work")}); },
                  RecoveryView::State::monitoringOff, QStringLiteral("Verification code monitoring is off."),
                  QStringLiteral("Email monitoring paused"), false},
        StateCase{"Locked", [](RecoveryViewTest& f) { f.m().setAccounts({account("work")}); f.keep("a", 10); },
                  RecoveryView::State::locked, QStringLiteral("Unlock to view recent emails."),
                  QStringLiteral("Monitoring 1 email account"), true},
        StateCase{"NoAccounts", [](RecoveryViewTest& f) { f.unlock(); f.m().setAccounts({account("work", false)}); },
                  RecoveryView::State::noAccounts, QStringLiteral("No email accounts enabled."),
                  QStringLiteral("Monitoring 0 email accounts"), false},
        StateCase{"AppleMailOnly", [](RecoveryViewTest& f) { f.unlock(); f.set(Prefs::Key::appleMailEnabled, true); },
                  RecoveryView::State::empty, QStringLiteral("No recent verification emails."),
                  QStringLiteral("Monitoring Apple Mail"), false},
        StateCase{"TwoAccountsAndAppleMail",
                  [](RecoveryViewTest& f) {
                      // Two enabled accounts plus the other enabled source: the summary counts the
                      // accounts, e.g. "2 email accounts", and adds that source.
                      f.unlock();
                      f.set(Prefs::Key::appleMailEnabled, true);
                      f.m().setAccounts({account("work"), account("home")});
                  },
                  RecoveryView::State::empty, QStringLiteral("No recent verification emails."),
                  QStringLiteral("Monitoring 2 email accounts + Apple Mail"), true},
        StateCase{"Checking",
                  [](RecoveryViewTest& f) {
                      f.unlock();
                      f.m().setAccounts({account("work")});
                      // account("work") is a new guess, not the account the model holds, so this
                      // connecting status doesn't count: the row expects the empty message and
                      // Check enabled.
                      f.setStatus(account("work"), SourceStatus::connecting());
                  },
                  RecoveryView::State::empty, QStringLiteral("No recent verification emails."),
                  QStringLiteral("Monitoring 1 email account"), true},
        StateCase{"List", [](RecoveryViewTest& f) { f.unlock(); f.m().setAccounts({account("work")}); f.keep("a", 10); },
                  RecoveryView::State::list, QString(), QStringLiteral("Monitoring 1 email account"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Account ids are new on every guess: the one the model holds is the one whose status counts.
TEST_F(RecoveryViewTest, CheckingAndTheFirstFailedAccount)
{
    unlock();
    m().setAccounts({account("work"), account("home")});
    const std::vector<MailAccount> accounts = m().accounts();
    // A failure of the second account keeps the empty message but adds "label: reason" and an
    // action to open the sources.
    setStatus(accounts[1], SourceStatus::failed(QStringLiteral("Connection closed")));
    EXPECT_EQ(view().panel().message, QStringLiteral("No recent verification emails."));
    EXPECT_EQ(view().panel().failure, QStringLiteral("home: Connection closed"));
    EXPECT_EQ(view().panel().action, QStringLiteral("Open Sources"));
    // One connecting account is enough for the view to be checking: the title changes, Check is
    // disabled and the message becomes the checking one.
    setStatus(accounts[0], SourceStatus::connecting());
    EXPECT_TRUE(view().checking());
    EXPECT_EQ(view().checkTitle(), QStringLiteral("Checking…"));
    EXPECT_FALSE(view().checkEnabled());
    EXPECT_EQ(view().panel().message, QStringLiteral("Checking your inboxes…"));

    monitor.calls.clear();
    // A refresh checks every account in the model's order, the connecting one included.
    view().refresh();
    EXPECT_EQ(monitor.calls, (QStringList{QStringLiteral("check ") + accounts[0].sourceKey(),
                                          QStringLiteral("check ") + accounts[1].sourceKey()}));
}

TEST_F(RecoveryViewTest, UnlockFailureReplacesTheMessage)
{
    set(Prefs::Key::appleMailEnabled, true);
    keep("a", 10);
    // While locked, the panel action opens one prompt and stays disabled until it is answered.
    view().pressPanelAction();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(view().panel().action, QStringLiteral("Unlocking…"));
    EXPECT_FALSE(view().panel().actionEnabled);
    // A failed answer shows the error's own text; pressing again brings the lock message back.
    prompt().answer(std::make_exception_ptr(std::runtime_error("Authentication failed.")));
    EXPECT_EQ(view().panel().message, QStringLiteral("Authentication failed."));
    view().pressPanelAction();
    EXPECT_EQ(view().panel().message, QStringLiteral("Unlock to view recent emails."));
    // A plain answer unlocks, and the view lists and selects the only entry.
    prompt().answer();
    EXPECT_EQ(view().state(), RecoveryView::State::list);
    EXPECT_EQ(view().detail()->id, m().recovery().entries()[0].id);
}

TEST_F(RecoveryViewTest, CopyRoutes)
{
    const QString body = QStringLiteral("Hello,\r\n\r\nyour code: 9K2-41\r\nthanks");
    unlock();
    keep("a", 10, body);
    view().shown();
    const QUuid id = view().detail()->id;
    EXPECT_EQ(view().detail()->status, QStringLiteral("Select the code, then Ctrl+C"));

    // A selection that is the code itself is copied with no beep, and the status turns to
    // "Copied".
    EXPECT_TRUE(view().copy(QStringLiteral("9K2-41"), id));
    EXPECT_EQ(view().detail()->status, QStringLiteral("Copied"));
    EXPECT_EQ(beep.beeps, 0);

    // A selection of only a line break is refused: one beep, and the hint comes back.
    EXPECT_FALSE(view().copy(QStringLiteral("\r\n"), id)) << "a blank line";
    EXPECT_EQ(beep.beeps, 1);
    EXPECT_EQ(view().detail()->status, QStringLiteral("Select the code, then Ctrl+C"));

    // A multi-line selection that appears in the body as it stands is accepted.
    EXPECT_TRUE(view().copy(QStringLiteral("code: 9K2-41\r\nthanks"), id)) << "the exact multi-line text";
    // copyMessage copies the subject, a newline and then the whole body.
    view().copyMessage();
    EXPECT_EQ(copiedTexts(), (QStringList{QStringLiteral("9K2-41"), QStringLiteral("code: 9K2-41\r\nthanks"),
                                          QStringLiteral("Sign-in attempt\n") + body}));

    session->lock();
    // Once the session is locked, even a good selection is refused.
    EXPECT_FALSE(view().copy(QStringLiteral("9K2-41"), id)) << "locked";
}

// The selected entry pruned away: the newest one left is selected and "Copied" goes.
TEST_F(RecoveryViewTest, PruningReselectsTheNewest)
{
    unlock();
    // Kept 1700, 600 and 60 seconds before now; rows come newest first, so rows[2] is the oldest.
    keep("old", 1700);
    keep("mid", 600);
    keep("new", 60);
    view().shown();
    const std::vector<RecoveryView::Row> rows = view().rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].sender, QStringLiteral("Acme"));
    EXPECT_EQ(rows[0].subject, QStringLiteral("Sign-in attempt"));
    EXPECT_TRUE(rows[0].origin.startsWith(QStringLiteral("Apple Mail · ")));
    view().select(rows[2].id);
    EXPECT_TRUE(view().copy(QStringLiteral("verification"), rows[2].id));
    EXPECT_TRUE(view().copied());
    // After this advance and a tick, the oldest entry is pruned; the two newer ones stay, and the
    // selection moves to the newest.
    clock.advance(200 * 1000);
    m().tick();
    EXPECT_EQ(view().rows().size(), 2u);
    EXPECT_EQ(view().detail()->id, rows[0].id);
    EXPECT_FALSE(view().copied());
}

// A row's time of day is its hours and minutes, in the C locale too (whose own short time has
// seconds) as in one that writes its times that way.
TEST_F(RecoveryViewTest, RowsShowTheTimeOfDayInHoursAndMinutes)
{
    // The default locale is changed in the loop and set back to this one at the end.
    const QLocale saved;
    keep("a", 125);
    // The expected time is the receipt time, kStart minus 125 seconds, in local time as hours and
    // minutes, the same for both locales.
    const QTime received = kStart.addSecs(-125).toLocalTime().time();
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const std::vector<RecoveryView::Row> rows = view().rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].origin,
                  QStringLiteral("Apple Mail · ") + received.toString(QStringLiteral("HH:mm")))
            << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST_F(RecoveryViewTest, SettingsOpenOnTheirTab)
{
    set(Prefs::Key::receivedCodes, false);
    // With monitoring off, the panel action opens settings on the monitoring tab, stored in the
    // settingsTab preference.
    view().pressPanelAction();
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), QStringLiteral("monitoring"));
    view().openSettings(RecoveryView::Tab::sources);
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), QStringLiteral("sources"));
    monitor.calls.clear();
    // Setting accounts may itself start checks, so the calls are cleared again before the refresh.
    m().setAccounts({account("work")});
    monitor.calls.clear();
    view().refresh();
    EXPECT_TRUE(monitor.calls.isEmpty()) << "no check while monitoring is off";
}

} // namespace
