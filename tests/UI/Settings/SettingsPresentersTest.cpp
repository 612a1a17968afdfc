// The presenters of the settings tabs, the settings window and the welcome window on the model over
// recording services (no display): what each row shows, and what the user's own changes write and
// restart. How the user unlocks comes from a real DeviceAuthentication on a private bus with the
// fprintd stand-in.

#include "UI/Components/FailureText.h"
#include "UI/Settings/GeneralTabPresenter.h"
#include "UI/Settings/MonitoringTabPresenter.h"
#include "UI/Settings/PrivacyTabPresenter.h"
#include "UI/Settings/SettingsViewPresenter.h"
#include "UI/Welcome/WelcomePresenter.h"

#include "Mail/EnvImport.h"
#include "Mail/GoogleOAuth.h"
#include "Vault/DeviceAuthentication.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "PostedEvents.h"
#include "CaseNames.h"
#include "NonRegularFiles.h"
#include "PrivateBus.h"
#include "StandInFprint.h"

#include <gtest/gtest.h>

namespace {

using namespace ModelTest;
using Key = QLatin1StringView;

// A copy: the sections are asked afresh each time.
SettingItem itemOf(const std::vector<SettingSection>& sections, const QString& id)
{
    const SettingItem* item = SettingSectionsPresenter::find(sections, id);
    // A missing id records a failure naming that id but still returns an empty SettingItem, so the
    // test goes on checking instead of dereferencing a null pointer.
    EXPECT_NE(item, nullptr) << id.toStdString();
    return item ? *item : SettingItem();
}

// ---------------------------------------------------------------------------------------------
// The tab names and the window's selection.

TEST(SettingsTabTest, RawValuesAreExactCaseNames)
{
    // Each of the four tabs must round-trip from its raw string back to the same tab.
    for (SettingsTab tab :
         {SettingsTab::monitoring, SettingsTab::sources, SettingsTab::general, SettingsTab::privacy}) {
        EXPECT_EQ(SettingsTabs::fromRaw(SettingsTabs::rawValue(tab)), tab);
    }
    EXPECT_EQ(SettingsTabs::rawValue(SettingsTab::sources), "sources");
    // fromRaw matches exactly. Other capitalisations, the empty string, and names with a leading
    // or trailing space all give no tab at all.
    for (const char* other : {"Sources", "MONITORING", "", " general", "privacy "}) {
        EXPECT_EQ(SettingsTabs::fromRaw(QString::fromLatin1(other)), std::nullopt) << other;
    }
}

// One row of the selection table: what is stored under the settings tab key (or nothing), whether
// the sources tab is built, and which tab the window must select.
struct SelectionCase {
    const char* name;
    // An empty optional means the key is never written, which differs from storing any string.
    std::optional<const char*> stored;
    bool withSources;
    SettingsTab expected;
};

class SettingsSelection : public ModelFixture, public testing::WithParamInterface<SelectionCase> {};

// A stored name is honoured only when it is spelled exactly and that tab is among the ones built.
// Every other case falls back to monitoring. For example, "sources" without a sources tab gives
// monitoring, and "about" names no tab.
const SelectionCase selectionCases[] = {
    {"SourcesOnceItExists", "sources", true, SettingsTab::sources},
    {"SourcesBeforeItExists", "sources", false, SettingsTab::monitoring},
    {"WrongCase", "Sources", true, SettingsTab::monitoring},
    {"Absent", std::nullopt, false, SettingsTab::monitoring},
    {"Privacy", "privacy", false, SettingsTab::privacy},
    {"NoTab", "about", false, SettingsTab::monitoring},
};

TEST_P(SettingsSelection, FollowsTheStoredTab)
{
    const SelectionCase& row = GetParam();
    // With no stored value the key is left absent, so the presenter sees the unset case.
    if (row.stored) {
        set(Prefs::Key::settingsTab, QString::fromLatin1(*row.stored));
    }
    std::vector<SettingsTab> tabs = SettingsViewPresenter::builtTabs();
    // Dropping sources from the built list models a window without that tab, which is the case
    // "SourcesBeforeItExists" needs.
    if (!row.withSources) {
        std::erase(tabs, SettingsTab::sources);
    }
    const SettingsViewPresenter presenter(defaults, tabs);
    EXPECT_EQ(presenter.selected(), row.expected);
    // selectedIndex must point at the entry in tabs() whose tab is the selected one, so index and
    // tab cannot drift apart.
    EXPECT_EQ(presenter.tabs().at(std::size_t(presenter.selectedIndex())).tab, row.expected);
    // Reading never writes back.
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab),
              row.stored ? std::optional<QString>(QString::fromLatin1(*row.stored)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsSelection, testing::ValuesIn(selectionCases),
                         TestSupport::CaseName());

// The fixture's defaults start with no settings tab stored, so the presenter opens on its fallback
// tab.
TEST_F(ModelFixture, SettingsWindowHasFourTabsInOrderAndStoresTheChoice)
{
    SettingsViewPresenter presenter(defaults, SettingsViewPresenter::builtTabs());
    QStringList labels;
    for (const auto& tab : presenter.tabs()) {
        // Label and symbol are joined with a slash so one list comparison checks both, in order.
        labels << tab.label + QLatin1Char('/') + tab.symbol;
    }
    EXPECT_EQ(labels, QStringList({"Monitoring/switch.2", "Sources/tray.2", "General/gearshape", "Privacy/hand.raised"}));
    // Index 3 is the fourth tab, privacy, and selecting it writes its raw name to the store.
    presenter.selectIndex(3);
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), "privacy");
    // Index 7 is past the four tabs. It is ignored, so the stored choice stays "privacy".
    presenter.selectIndex(7);
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), "privacy");
}

// While the settings cannot be written the window says so with the store's reason, from the first
// change that failed until the next one that went well. Here the lock path is a FIFO.
TEST_F(ModelFixture, SettingsWindowSaysWhileTheSettingsCannotBeSaved)
{
    SettingsViewPresenter presenter(defaults, SettingsViewPresenter::builtTabs());
    EXPECT_EQ(SettingsViewPresenter::Text::cannotSave("the disk is full"), "Settings can't be saved: the disk is full.");
    set(Prefs::Key::sound, true);
    EXPECT_EQ(presenter.saveProblem(), std::nullopt);

    const QString lock = home.filePath(QStringLiteral("config/Varnolet.json.lock"));
    // With a FIFO where the lock file should be, the store cannot take its lock, and every later
    // write fails.
    ASSERT_TRUE(TestSupport::makeFifo(lock));
    // saveProblem reports only a write that failed. Creating the FIFO alone changes nothing until
    // something is written.
    EXPECT_EQ(presenter.saveProblem(), std::nullopt) << "nothing was written yet";
    // Selecting General writes the tab choice. That write fails on the FIFO, and the reason names
    // the lock file.
    presenter.selectIndex(2);
    EXPECT_EQ(presenter.saveProblem(),
              "Settings can't be saved: its lock file “Varnolet.json.lock” is not a regular file.");
    EXPECT_EQ(presenter.selected(), SettingsTab::general) << "the change waits, and reads as made";

    // Removing the FIFO lets the next write go through, and that success clears the problem.
    ASSERT_TRUE(QFile::remove(lock));
    set(Prefs::Key::sound, false);
    EXPECT_EQ(presenter.saveProblem(), std::nullopt);
    // A fresh Defaults reads the file on disk, which shows that the tab choice that failed earlier
    // was written out with this later change.
    EXPECT_EQ(Defaults(home.filePath(QStringLiteral("config/Varnolet.json"))).string(Prefs::Key::settingsTab),
              "general");
}

// ---------------------------------------------------------------------------------------------
// Monitoring.

TEST_F(ModelFixture, VerificationCodesOffEmptiesTheRecoveryInboxAndRestartsEverySource)
{
    MonitoringTabPresenter presenter(m());
    // A mail without a code goes to the recovery inbox, giving exactly one entry there before the
    // switch is turned off.
    ingest(codelessMail("r", 10));
    ASSERT_EQ(m().recovery().entries().size(), 1u);
    ASSERT_TRUE(itemOf(presenter.sections(), Prefs::Key::receivedCodes).on);
    // Calls made while ingesting are cleared, so only the toggle's own restarts are compared.
    monitor.calls.clear();

    presenter.toggle(Prefs::Key::receivedCodes, false);

    EXPECT_FALSE(defaults.boolValue(Prefs::Key::receivedCodes));
    EXPECT_FALSE(itemOf(presenter.sections(), Prefs::Key::receivedCodes).on);
    EXPECT_TRUE(m().recovery().entries().empty());
    // Turning verification codes off restarts each source once, in this order: Messages, Apple
    // Mail, then mail account 0.
    EXPECT_EQ(monitor.calls, QStringList({"restartMessages", "restartAppleMail", "restartMail 0"}));
}

TEST_F(ModelFixture, BitwardenSwitchLocksAndRestartsNothing)
{
    MonitoringTabPresenter presenter(m());
    // The session is unlocked first so the test can show that the switch locks it.
    unlock();
    monitor.calls.clear();
    presenter.toggle(Prefs::Key::bitwardenEnabled, false);
    EXPECT_FALSE(session->isUnlocked());
    // Turning Bitwarden off locks the session but restarts no source.
    EXPECT_TRUE(monitor.calls.isEmpty()) << monitor.calls.join(", ").toStdString();
}

TEST_F(ModelFixture, SwitchSetToItsStoredValueWritesAndRestartsNothing)
{
    MonitoringTabPresenter monitoring(m());
    PrivacyTabPresenter privacy(m());
    // Empty options are enough here, since no hook of General or Welcome should fire.
    GeneralTabPresenter general(m(), {});
    WelcomePresenter welcome(m(), {});
    monitor.calls.clear();
    // Each row sets a switch to its registered default through the common SettingSectionsPresenter
    // interface, covering four presenters with one loop.
    const struct {
        SettingSectionsPresenter* presenter;
        Key key;
        bool value; // the registered default
    } rows[] = {
        {&monitoring, Prefs::Key::receivedCodes, true},  {&monitoring, Prefs::Key::bitwardenEnabled, true},
        {&privacy, Prefs::Key::blurCodes, false},        {&privacy, Prefs::Key::clearOnLock, false},
        {&general, Prefs::Key::hotkeys, true},           {&general, Prefs::Key::launchAtLogin, true},
        {&welcome, Prefs::Key::appleMailEnabled, false},
    };
    for (const auto& row : rows) {
        row.presenter->toggle(row.key, row.value);
        // Setting a switch to the value it already has must not write the key, so the store stays
        // at its defaults.
        EXPECT_FALSE(defaults.contains(row.key)) << row.key.data();
    }
    EXPECT_TRUE(monitor.calls.isEmpty()) << monitor.calls.join(", ").toStdString();
    // No hotkey sync happens either, although the hotkeys switch is in the table.
    EXPECT_EQ(hotkeys.syncs, 0);
}

TEST_F(ModelFixture, MonitoringRowsAndTheirTexts)
{
    MonitoringTabPresenter presenter(m());
    const auto sections = presenter.sections();
    // Monitoring has exactly two sections, and their headers are checked by position.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].header, "Messages and Mail");
    EXPECT_EQ(sections[1].header, "Saved Logins");
    const SettingItem bitwarden = itemOf(sections, Prefs::Key::bitwardenEnabled);
    EXPECT_EQ(bitwarden.row.title, "Bitwarden Authenticator");
    EXPECT_EQ(bitwarden.row.subtitle, "Locks Varnolet when changed");
    // The Bitwarden row carries no status, unlike the source rows.
    EXPECT_FALSE(bitwarden.row.status.has_value());
    // Until fprintd answered.
    EXPECT_TRUE(itemOf(sections, Prefs::Key::receivedCodes)
                    .row.info->contains("Unlock with your password to reveal"));
}

// How the user unlocks, from a real DeviceAuthentication on a private bus.
class UnlockText : public ModelFixture, public testing::WithParamInterface<std::optional<QStringList>> {
protected:
    // One private bus serves the whole suite. It is created before the first test and deleted
    // after the last.
    static void SetUpTestSuite() { bus = new PrivateBus; }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }
    // The connection opened under this name is dropped after each test, so the next test can open
    // it again on the same bus.
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-fprintd")); }

    static PrivateBus* bus;
};

PrivateBus* UnlockText::bus = nullptr;

TEST_P(UnlockText, NamesTheFingerprintOnlyWhenFingersAreEnrolled)
{
    // An empty address means the bus failed to start. The bus's error is shown, and the test stops
    // here.
    ASSERT_FALSE(bus->address().isEmpty()) << bus->error().toStdString();
    StandInFprint fprint;
    // The parameter is the list of enrolled fingers: one finger, no answer at all, or an empty
    // list.
    fprint.fingers = GetParam();
    ASSERT_TRUE(fprint.serveOn(bus->address(), QStringLiteral("stand-in-fprintd")));
    // The session is replaced with one whose DeviceAuthentication talks to the private bus, so the
    // unlock text comes from the service's answer.
    session =
        VaultStorage::session(defaults, clipboard, std::make_shared<DeviceAuthentication>(bus->address()));

    MonitoringTabPresenter presenter(m());
    int changes = 0;
    // changed counts how often the tab asks to be redrawn.
    presenter.changed = [&] {
        ++changes;
    };
    // The question is sent over the bus, and its answer arrives later on the event loop.
    presenter.refreshUnlockMethods();
    // Only a non-empty list counts as enrolled. No list and an empty list both give password only.
    const bool fingers = GetParam() && !GetParam()->isEmpty();
    const QString methods = fingers ? "your fingerprint or your password" : "your password";
    // The same question asked after the tab's goes over the same connection to the same service,
    // call for call behind it, so its answer comes after the tab's: the tab has handled its own by then.
    const std::optional<QString> later = TestSupport::await(m().unlockMethods());
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, methods);
    // The first text shown already says password, so only a fingerprint answer changes what the
    // tab shows, and it is redrawn once.
    if (fingers) {
        EXPECT_EQ(changes, 1);
    } else {
        // The answer is the text already shown: nothing to redraw.
        EXPECT_EQ(changes, 0);
    }
    const auto sections = presenter.sections();
    // Both rows use the same methods text, so the tab's full info must equal the one built from
    // that text.
    EXPECT_EQ(*itemOf(sections, Prefs::Key::receivedCodes).row.info,
              MonitoringTabPresenter::Text::verificationCodesInfo(methods));
    EXPECT_TRUE(itemOf(sections, Prefs::Key::receivedCodes)
                    .row.info->contains("Unlock with " + methods + " to reveal or copy codes."));
    EXPECT_TRUE(itemOf(sections, Prefs::Key::bitwardenEnabled)
                    .row.info->contains("Unlock with " + methods + " to use"));
}

TEST_P(UnlockText, AnAnswerAfterTheTabIsGoneIsDropped)
{
    ASSERT_FALSE(bus->address().isEmpty()) << bus->error().toStdString();
    StandInFprint fprint;
    fprint.fingers = GetParam();
    ASSERT_TRUE(fprint.serveOn(bus->address(), QStringLiteral("stand-in-fprintd")));
    auto device = std::make_shared<DeviceAuthentication>(bus->address());
    session = VaultStorage::session(defaults, clipboard, device);

    int changes = 0;
    // The presenter is held by a unique_ptr so it can be destroyed while its question is still
    // outstanding.
    auto presenter = std::make_unique<MonitoringTabPresenter>(m());
    presenter->changed = [&] {
        ++changes;
    };
    presenter->refreshUnlockMethods(); // waits on the bus
    // The presenter is destroyed before the answer arrives. changes is a local of the test, so it
    // outlives the presenter and can still be read.
    presenter.reset();
    // The question's answer arrives on the bus now, with nobody to tell: before the answer to a
    // later one, and what it set off is delivered before a zero timer queued after that.
    const std::optional<QString> later = TestSupport::await(m().unlockMethods());
    ASSERT_TRUE(later.has_value());
    // Events posted while handling the dropped answer are flushed before counting, so a late
    // redraw request would be seen.
    ASSERT_TRUE(TestSupport::postedEventsDelivered());
    // No redraw is requested for an answer that arrives after the tab is gone.
    EXPECT_EQ(changes, 0);
}

// The three parameters cover enrolled fingers, no list, and an empty list. The last two must
// behave alike.
INSTANTIATE_TEST_SUITE_P(Monitoring, UnlockText,
                         testing::Values(std::optional<QStringList>(QStringList{"right-index-finger"}),
                                         std::optional<QStringList>(),
                                         std::optional<QStringList>(QStringList{})));

// ---------------------------------------------------------------------------------------------
// Privacy.

struct PeriodCase {
    const char* name;
    // The period stored before the test, in days. An empty optional leaves the key unset, which
    // reads as 7 days.
    std::optional<qint64> stored;
    qint64 chosen;
    // The restarts expected after the choice, in order. An empty list means no restart.
    QStringList calls;
    qint64 after;
};

class PeriodChoice : public ModelFixture, public testing::WithParamInterface<PeriodCase> {};

// Choosing another period restarts the three sources once. Choosing the one already in effect,
// stored or default, restarts nothing and writes nothing.
const PeriodCase periodCases[] = {
    {"SevenToThirty", std::nullopt, 30, {"restartMessages", "restartAppleMail", "restartMail 0"}, 30},
    {"SevenToSeven", std::nullopt, 7, {}, 7},
    {"ThirtyToOne", 30, 1, {"restartMessages", "restartAppleMail", "restartMail 0"}, 1},
    {"FourteenKept", 14, 14, {}, 14},
};

TEST_P(PeriodChoice, RestartsEachSourceOnceOnlyForAnotherPeriod)
{
    const PeriodCase& row = GetParam();
    if (row.stored) {
        set(Prefs::Key::historyDays, *row.stored);
    }
    PrivacyTabPresenter presenter(m());
    // Restarts made while building the presenter are cleared, so only the choice's restarts are
    // counted.
    monitor.calls.clear();
    const std::vector<qint64> periods = presenter.periods();
    // The choice is made by position in the offered periods. The chosen value must be on offer for
    // the test to go on.
    const auto at = std::find(periods.begin(), periods.end(), row.chosen);
    ASSERT_NE(at, periods.end());
    presenter.choose(PrivacyTabPresenter::periodId, int(at - periods.begin()));
    EXPECT_EQ(monitor.calls, row.calls);
    EXPECT_EQ(Prefs::historyDays(defaults), row.after);
    // The key exists afterwards only if it was stored before or a different period was written.
    // Picking the default, 7 days, while the key is unset leaves it absent.
    EXPECT_EQ(defaults.contains(Prefs::Key::historyDays), row.stored.has_value() || !row.calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Privacy, PeriodChoice, testing::ValuesIn(periodCases), TestSupport::CaseName());

TEST_F(ModelFixture, AnotherStoredPeriodShowsAsItsOwnEntry)
{
    set(Prefs::Key::historyDays, qint64(14));
    PrivacyTabPresenter presenter(m());
    const SettingItem period = itemOf(presenter.sections(), PrivacyTabPresenter::periodId);
    // 14 is not one of the standard 1, 7 and 30 days, so it is offered as its own entry, sorted
    // into place.
    EXPECT_EQ(period.choices, QStringList({"1 Day", "7 Days", "14 Days", "30 Days"}));
    // The selection is the position of 14 in that list, which is 2.
    EXPECT_EQ(period.selected, 2);
    // Showing the period never rewrites the stored 14.
    EXPECT_EQ(defaults.integer(Prefs::Key::historyDays), 14);

    set(Prefs::Key::historyDays, qint64(0)); // the model reads at least one day
    const SettingItem clamped = itemOf(presenter.sections(), PrivacyTabPresenter::periodId);
    // A stored 0 reads as one day, so no extra entry is added and "1 Day" at position 0 is
    // selected.
    EXPECT_EQ(clamped.choices, QStringList({"1 Day", "7 Days", "30 Days"}));
    EXPECT_EQ(clamped.selected, 0);
}

TEST_F(ModelFixture, PrivacyRowsLeaveOutScreenCaptureAndSayTray)
{
    PrivacyTabPresenter presenter(m());
    QStringList titles;
    for (const SettingSection& section : presenter.sections()) {
        for (const SettingItem& item : section.items) {
            titles << item.row.title;
        }
    }
    // The privacy rows come in this order, and none of them is for screen capture.
    EXPECT_EQ(titles,
              QStringList({"Blur Codes Until Hover", "Show Code in Tray Tooltip", "Show Message Previews",
                           "Clear Clipboard After 90 Seconds", "Show Service Logos", "Keep Codes For",
                           "Clear History When Screen Locks", "Clear History"}));
    presenter.toggle(Prefs::Key::hideFromCapture, false);
    // Turning off a switch the tab doesn't show is ignored, so nothing is written for that key.
    EXPECT_FALSE(defaults.contains(Prefs::Key::hideFromCapture));
    presenter.toggle(Prefs::Key::blurCodes, true);
    EXPECT_TRUE(defaults.boolValue(Prefs::Key::blurCodes));
}

TEST_F(ModelFixture, ClearNowFollowsTheItemsNotTheRecoveryInbox)
{
    PrivacyTabPresenter presenter(m());
    // A codeless mail fills only the recovery inbox, and that alone leaves Clear History disabled.
    ingest(codelessMail("r", 10));
    EXPECT_FALSE(itemOf(presenter.sections(), PrivacyTabPresenter::clearId).enabled);
    // A message with a code adds an item, which enables the button.
    ingest(text("a", 10));
    ASSERT_FALSE(m().items().empty());
    EXPECT_TRUE(itemOf(presenter.sections(), PrivacyTabPresenter::clearId).enabled);
    // Pressing clears both the items and the recovery inbox, and the button is disabled again.
    presenter.press(PrivacyTabPresenter::clearId);
    EXPECT_TRUE(m().items().empty());
    EXPECT_TRUE(m().recovery().entries().empty());
    EXPECT_FALSE(itemOf(presenter.sections(), PrivacyTabPresenter::clearId).enabled);
}

// ---------------------------------------------------------------------------------------------
// General.

struct TypingCase {
    const char* name;
    // autoType is the stored preference, and available is whether typing into other windows works,
    // as passed to the presenter.
    bool autoType;
    bool available;
    bool visible;
    const char* text;
    bool check;
};

class TypingRow : public ModelFixture, public testing::WithParamInterface<TypingCase> {};

// The row shows only while auto-type is on. Without typing support it says why, and it has no
// check.
const TypingCase typingCases[] = {
    {"AutoTypeOff", false, true, false, "Available", true},
    {"OnWithXTest", true, true, true, "Available", true},
    {"OnWithout", true, false, true, "Not available: needs an X11 display", false},
};

TEST_P(TypingRow, ShowsWhetherTypingReachesOtherWindows)
{
    const TypingCase& row = GetParam();
    set(Prefs::Key::autoType, row.autoType);
    // The second option is the launch-at-login hook, which is not needed here.
    GeneralTabPresenter presenter(m(), {row.available, {}});
    const SettingItem typing = itemOf(presenter.sections(), GeneralTabPresenter::typingId);
    EXPECT_EQ(typing.visible, row.visible);
    EXPECT_EQ(typing.row.title, "Typing Codes");
    EXPECT_EQ(typing.text, row.text);
    EXPECT_EQ(typing.check, row.check);
}

INSTANTIATE_TEST_SUITE_P(General, TypingRow, testing::ValuesIn(typingCases), TestSupport::CaseName());

TEST_F(ModelFixture, GeneralSwitchesActOnlyOnTheUsersChange)
{
    int loginSyncs = 0;
    // The hook counts every launch-at-login sync the presenter asks for.
    GeneralTabPresenter presenter(m(), {true, [&] {
                                            ++loginSyncs;
                                        }});
    presenter.toggle(Prefs::Key::hotkeys, false);
    // Setting hotkeys to false a second time repeats the stored value, so only one sync is made.
    presenter.toggle(Prefs::Key::hotkeys, false);
    EXPECT_EQ(hotkeys.syncs, 1);
    EXPECT_FALSE(defaults.boolValue(Prefs::Key::hotkeys));
    presenter.toggle(Prefs::Key::launchAtLogin, false);
    // Each of these two toggles changes the value, so each one syncs.
    presenter.toggle(Prefs::Key::launchAtLogin, true);
    EXPECT_EQ(loginSyncs, 2);
    // Turning auto-type on makes the typing row visible and calls neither hook, as the unchanged
    // counts show.
    presenter.toggle(Prefs::Key::autoType, true);
    EXPECT_TRUE(itemOf(presenter.sections(), GeneralTabPresenter::typingId).visible);
    EXPECT_EQ(hotkeys.syncs, 1);
    EXPECT_EQ(loginSyncs, 2);
}

TEST_F(ModelFixture, GeneralTextsForLinux)
{
    GeneralTabPresenter presenter(m(), {});
    const auto sections = presenter.sections();
    EXPECT_EQ(*itemOf(sections, Prefs::Key::hotkeys).row.info,
              "Ctrl+Alt+Super+C  Copy Latest Code\nCtrl+Alt+Super+F  Search Codes");
    const QString typeInfo = *itemOf(sections, Prefs::Key::autoType).row.info;
    // The auto-type info speaks of X11 sessions only and says nothing about Accessibility.
    EXPECT_TRUE(typeInfo.contains("Works in X11 sessions.")) << typeInfo.toStdString();
    EXPECT_FALSE(typeInfo.contains("Accessibility"));
    // There are three sections, and the last one has no header.
    EXPECT_EQ(sections.size(), 3u);
    EXPECT_TRUE(sections[2].header.isEmpty());
    EXPECT_TRUE(presenter.versionText().startsWith("Varnolet "));
    // The version text is the app name followed by a space and the version, so an empty version
    // leaves just the name and the space.
    EXPECT_EQ(GeneralTabPresenter::Text::version(QString()), "Varnolet ");
}

// ---------------------------------------------------------------------------------------------
// Welcome.

struct MessagesCase {
    const char* name;
    // The status reported for the messages source. An empty optional means nothing was reported
    // yet.
    std::optional<SourceStatus> status;
    const char* text;
    bool check;
};

class WelcomeMessages : public ModelFixture, public testing::WithParamInterface<MessagesCase> {};

// Only a live source shows a check. Unreported reads as Off, and a failure's text is shown exactly
// as given, markup included.
const MessagesCase messagesCases[] = {
    {"Live", SourceStatus::live(), "Watching", true},
    {"NotReportedYet", std::nullopt, "Off", false},
    {"Connecting", SourceStatus::connecting(), "Connecting…", false},
    {"DatabaseNotReadable", SourceStatus::attention("Can't open the database"), "Can't open the database",
     false},
    {"Failed", SourceStatus::failed("<b>disk</b> error"), "<b>disk</b> error", false},
};

TEST_P(WelcomeMessages, ShowsTheStatusAsText)
{
    const MessagesCase& row = GetParam();
    if (row.status) {
        // Health is keyed by source name, and only the "messages" entry is set here.
        SourceMonitorService::Health health;
        health[QStringLiteral("messages")].status = *row.status;
        monitor.setHealth(health);
    }
    WelcomePresenter presenter(m(), {});
    const SettingItem messages = itemOf(presenter.sections(), WelcomePresenter::messagesId);
    EXPECT_EQ(messages.control, SettingItem::Control::status);
    EXPECT_EQ(messages.text, row.text);
    EXPECT_EQ(messages.check, row.check);
    EXPECT_EQ(messages.row.subtitle, "iMessage and forwarded SMS");
    // A source that has not reported yet carries the off status on its row.
    EXPECT_EQ(messages.row.status, row.status.value_or(SourceStatus::off()));
}

INSTANTIATE_TEST_SUITE_P(Welcome, WelcomeMessages, testing::ValuesIn(messagesCases), TestSupport::CaseName());

TEST_F(ModelFixture, TryItNeedsVerificationCodesAndIngestsATestCode)
{
    set(Prefs::Key::receivedCodes, false);
    WelcomePresenter presenter(m(), {});
    EXPECT_FALSE(itemOf(presenter.sections(), WelcomePresenter::testCodeId).enabled);
    set(Prefs::Key::receivedCodes, true);
    EXPECT_TRUE(itemOf(presenter.sections(), WelcomePresenter::testCodeId).enabled);
    // Pressing schedules the test message. Running the scheduled work and waiting for the readings
    // lets it land as one item.
    presenter.press(WelcomePresenter::testCodeId);
    runScheduled();
    awaitReadings();
    ASSERT_EQ(m().items().size(), 1u);
    // The test code has six characters.
    EXPECT_EQ(item().code.size(), 6);
}

TEST_F(ModelFixture, WelcomeHotkeyRowsFollowTheSwitch)
{
    WelcomePresenter presenter(m(), {});
    const auto visibleTitles = [&] {
        QStringList titles;
        // Only the last section holds the hotkey and login rows. Hidden rows are skipped, and a
        // row's text is appended to its title when it has one.
        for (const SettingItem& item : presenter.sections().back().items) {
            if (item.visible) {
                titles << item.row.title + (item.text.isEmpty() ? QString() : " " + item.text);
            }
        }
        return titles;
    };
    EXPECT_EQ(visibleTitles(), QStringList({"Copy Latest Code Ctrl+Alt+Super+C",
                                            "Search Codes Ctrl+Alt+Super+F", "Open at Login"}));
    set(Prefs::Key::hotkeys, false);
    EXPECT_EQ(visibleTitles(), QStringList({"Open at Login"}));
}

TEST_F(ModelFixture, WelcomeActions)
{
    int opened = 0;
    int loginSyncs = 0;
    // The first hook counts launch-at-login syncs, and the second counts opening the settings
    // window.
    WelcomePresenter presenter(m(), {[&] { ++loginSyncs; },
                                     [&] {
                                         ++opened;
                                     }});
    monitor.calls.clear();

    presenter.toggle(WelcomePresenter::appleMailId, true);
    // The second toggle repeats the stored value, so Apple Mail is restarted once only.
    presenter.toggle(WelcomePresenter::appleMailId, true);
    EXPECT_EQ(monitor.calls, QStringList({"restartAppleMail"}));
    EXPECT_TRUE(defaults.boolValue(Prefs::Key::appleMailEnabled));

    presenter.toggle(WelcomePresenter::launchAtLoginId, false);
    EXPECT_EQ(loginSyncs, 1);

    // The accounts button stores the sources tab before opening the window, so the window opens on
    // that tab.
    presenter.press(WelcomePresenter::accountsId);
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), "sources");
    EXPECT_EQ(opened, 1);

    EXPECT_FALSE(defaults.boolValue(Prefs::Key::welcomed));
    // shown() marks the welcome window as seen, and nothing else sets that flag here.
    presenter.shown();
    EXPECT_TRUE(defaults.boolValue(Prefs::Key::welcomed));
    EXPECT_EQ(itemOf(presenter.sections(), WelcomePresenter::appleMailId).row.subtitle, "Mail app inboxes");
}

// ---------------------------------------------------------------------------------------------
// The model's seams and the failure texts.

TEST_F(ModelFixture, SyncHotkeysGoesToTheHotkeyService)
{
    // The model forwards the hotkey sync once to the hotkey service.
    m().syncHotkeys();
    EXPECT_EQ(hotkeys.syncs, 1);
}

TEST_F(ModelFixture, UnlockMethodsWithoutADeviceSayPassword)
{
    // Without an authentication device, the unlock methods answer with the password only.
    EXPECT_EQ(TestSupport::await(m().unlockMethods()), std::optional<QString>("your password"));
}

TEST(FailureTextTest, EveryLibraryFailureGivesItsOwnText)
{
    // Each library failure maps to its own message. A plain std::exception gives its what() text,
    // and anything else gives the generic text.
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString text;
    } rows[] = {
        {"Secrets", std::make_exception_ptr(Secrets::Failure(Secrets::Code::notAvailable)),
         "The Keychain request failed (-25291)."},
        {"VaultLocked", std::make_exception_ptr(VaultSession::Failure::locked()),
         "Unlock saved codes first."},
        {"VaultBusy", std::make_exception_ptr(VaultSession::Failure::busy()),
         "Unlock is already in progress."},
        {"Unreadable", std::make_exception_ptr(VaultSession::Unreadable("The saved codes cannot be read.")),
         "The saved codes cannot be read."},
        {"Device",
         std::make_exception_ptr(DeviceAuthentication::Failure(DeviceAuthentication::Failure::Kind::denied,
                                                               "Authentication failed.")),
         "Authentication failed."},
        {"Google", std::make_exception_ptr(GoogleOAuth::Failure::noClient()),
         GoogleOAuth::Failure::noClient().message()},
        {"GoogleNetwork", std::make_exception_ptr(GoogleOAuth::NetworkFailure("Connection refused")),
         "Connection refused"},
        {"EnvImport", std::make_exception_ptr(EnvImport::ReadFailure("The file is not UTF-8 text.")),
         "The file is not UTF-8 text."},
        {"Other", std::make_exception_ptr(std::runtime_error("plain")), "plain"},
        {"NotAnException", std::make_exception_ptr(42), "Something went wrong."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FailureText::of(row.failure), row.text) << row.name;
        // A failure must never produce an empty message, since empty is reserved for no failure.
        EXPECT_FALSE(FailureText::of(row.failure).isEmpty()) << row.name;
    }
    // A null exception_ptr means there is no failure, and it gives an empty text.
    EXPECT_TRUE(FailureText::of(std::exception_ptr()).isEmpty());
}

} // namespace
