/*
 * Exercises MenuContent, the presenter behind the menu bar popover, over a ModelFixture model with
 * stub beep, desktop, clipboard and unlock prompts. The fixture builds the presenter lazily on the
 * first content() call, so anything a test arranges before that call (items, prefs, a pending
 * search request) is already there when the presenter is made, while later changes reach it
 * through the model. Parameterised suites cover the older-items cap, the attention strip, the
 * empty state and days that turn at local midnight; the other tests cover search while locked,
 * keyboard selection, Return, clearing, the lock control and the overflow and tray menus.
 */
#include "UI/MenuBar/MenuContent.h"

#include "AppModelFixture.h"
#include "Values/SourceTexts.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace {

using namespace ModelTest;

class MenuContentTest : public ModelFixture {
public:
    // Builds the presenter once from the fixture's model, beep and desktop stubs and replaces its
    // clock with the fixture clock, so the ages it computes follow the test's fixed time; every
    // later call returns the same presenter.
    MenuContent& content()
    {
        if (!presenter) {
            presenter = std::make_unique<MenuContent>(m(), beep, desktop);
            presenter->clock = clock.function();
        }
        return *presenter;
    }

    // `count` codes, one a minute, the newest received 10 s ago.
    void codes(int count, double firstAgo = 10)
    {
        // Ingests oldest first so the newest code, index 0 with 100000, arrives last. For example,
        // codes(3) ingests t2 aged 130 s, then t1 aged 70 s, then t0 aged 10 s.
        for (int index = count - 1; index >= 0; --index) {
            ingest(text(QStringLiteral("t%1").arg(index), firstAgo + 60 * index,
                            QStringLiteral("Your code is %1.").arg(100000 + index)));
        }
    }

    void focus()
    {
        content().setSearchFocused(true);
    }

    // Copies the monitor's current records and replaces only this key, so statuses set earlier for
    // other sources survive the whole-map setHealth call.
    void setHealth(const QString& key, SourceStatus status)
    {
        SourceHealth health;
        health.status = std::move(status);
        auto records = monitor.records;
        records[key] = health;
        monitor.setHealth(records);
    }

    // The presenter goes before the fixture's model and stubs that it was built from.
    ~MenuContentTest() override { presenter.reset(); }

    std::unique_ptr<MenuContent> presenter;
};

// One row: how many codes, the newest one's age, whether a live card shows, the listed count below
// it, the total older count, and the count the "Show N Older" button offers (none when no button
// shows).
struct OlderCase {
    const char* name;
    int items;
    double firstAgo;
    bool latest;
    std::size_t rest;
    int older;
    std::optional<int> button;
};

class MenuContentOlder : public MenuContentTest, public testing::WithParamInterface<OlderCase> {};

// The card shows the newest live code, the list at most five older ones, and the button the rest.
TEST_P(MenuContentOlder, ListsAtMostFiveOlderItems)
{
    const OlderCase& row = GetParam();
    codes(row.items, row.firstAgo);
    // latest is the card and rest is the list below it; olderCount counts every older item,
    // including those beyond the five listed.
    const MenuContent::Results results = content().results();
    EXPECT_EQ(results.latest.has_value(), row.latest);
    EXPECT_EQ(results.rest.size(), row.rest);
    EXPECT_EQ(content().olderCount(), row.older);
    EXPECT_EQ(content().olderButton(), row.button);
    if (row.button) {
        EXPECT_EQ(content().olderButtonTitle(), QStringLiteral("Show %1 Older").arg(*row.button));
        // After expanding, the list holds every older item and the button goes away.
        content().showAllOlder();
        EXPECT_EQ(content().results().rest.size(), std::size_t(row.older));
        EXPECT_EQ(content().olderButton(), std::nullopt);
    }
}

// SevenItems: the newest is the card, leaving six older, five listed and one behind the button.
// AllExpired: ages 700 to 1000 s are all past the 600 s life, so there is no card and all six
// count as older. AllExpiredFew: three expired codes fit in the list, so no button shows.
INSTANTIATE_TEST_SUITE_P(Rows, MenuContentOlder,
                         testing::Values(OlderCase{"SixItems", 6, 10, true, 5, 5, std::nullopt},
                                         OlderCase{"SevenItems", 7, 10, true, 5, 6, 1},
                                         // Codes live 600 s: every one has expired.
                                         OlderCase{"AllExpired", 6, 700, false, 5, 6, 1},
                                         OlderCase{"AllExpiredFew", 3, 700, false, 3, 3, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuContentTest, OnlySpacesIsNoSearch)
{
    codes(2);
    // A query of only spaces does not count as a search, so the card still shows, but query()
    // returns the text unchanged.
    content().setQuery(QStringLiteral("   "));
    EXPECT_FALSE(content().searching());
    EXPECT_TRUE(content().results().latest.has_value());
    EXPECT_EQ(content().query(), QStringLiteral("   ")) << "the field keeps its text (and its clear button)";
}

// Locked, a search has no latest card, no shortcuts, no saved logins, and matches no codes.
TEST_F(MenuContentTest, LockedSearchKeepsCodesAndLoginsOut)
{
    // A saved login pinned as a launcher shortcut, so the test can check that it appears neither
    // as a shortcut nor as a result while locked.
    saved = {login("bank")};
    set(Prefs::Key::launcherPins, QStringList{QStringLiteral("bank")});
    codes(2);
    // The digits of an existing code, so an empty result proves codes themselves are not searched
    // while locked.
    content().setQuery(QStringLiteral("100001"));
    EXPECT_TRUE(content().searching());
    EXPECT_EQ(content().results().latest, std::nullopt);
    EXPECT_TRUE(content().results().rest.empty()) << "codes are not searched while locked";
    content().setQuery(QStringLiteral("login"));
    EXPECT_TRUE(content().results().rest.empty()) << "no saved login while locked";
    EXPECT_EQ(content().listKind(), MenuContent::ListKind::noMatch);
    // The no-match text quotes the query back inside curly quotes.
    EXPECT_EQ(content().noMatchText(), QStringLiteral("No codes match “login”"));

    // Unlocking makes the same "login" query find the saved login, which comes from the vault.
    unlock();
    ASSERT_EQ(content().results().rest.size(), 1u);
    EXPECT_EQ(content().results().rest[0].origin, CodeItem::Origin::vault);
    content().setQuery(QString());
    EXPECT_EQ(content().results().shortcuts.size(), 1u) << "a pinned login is a shortcut outside a search";
}

TEST_F(MenuContentTest, ArrowsWalkTheListByID)
{
    codes(3);
    // moveSelection returns false when the field has no focus, so the key can go to whoever else
    // handles it.
    EXPECT_FALSE(content().moveSelection(1)) << "not while the field has no focus";
    focus();
    const std::vector<CodeItem> ordered = content().orderedResults();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(content().highlightedID(), ordered[0].id) << "the top item is the implicit selection";
    // Up at the top still returns true (the key is used), yet the selection stays on the first
    // item.
    EXPECT_TRUE(content().moveSelection(-1));
    EXPECT_EQ(content().selection()->id, ordered[0].id) << "Up at the top stays";
    EXPECT_TRUE(content().moveSelection(1));
    EXPECT_EQ(content().selection()->id, ordered[1].id) << "Down from the implicit selection: the second";
    // Losing focus drops the highlight, implicit or not.
    content().setSearchFocused(false);
    EXPECT_EQ(content().highlightedID(), std::nullopt);
}

TEST_F(MenuContentTest, ArrowKeysWithoutModifiersOnly)
{
    // Each row is a key, its modifiers and the expected step: Down gives +1 and Up gives -1 with
    // no modifier or with only the keypad modifier; any other modifier or key gives 0.
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int delta;
    };
    const Row rows[] = {
        {"down", Qt::Key_Down, Qt::NoModifier, 1},
        {"up", Qt::Key_Up, Qt::NoModifier, -1},
        {"keypad down", Qt::Key_Down, Qt::KeypadModifier, 1},
        {"keypad up", Qt::Key_Up, Qt::KeypadModifier, -1},
        {"shift down", Qt::Key_Down, Qt::ShiftModifier, 0},
        {"ctrl up", Qt::Key_Up, Qt::ControlModifier, 0},
        {"alt down", Qt::Key_Down, Qt::AltModifier, 0},
        {"meta down", Qt::Key_Down, Qt::MetaModifier, 0},
        {"left", Qt::Key_Left, Qt::NoModifier, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MenuContent::arrowDelta(row.key, row.modifiers), row.delta) << row.name;
    }
}

// A new item moves the selected one down; the selection follows it by id. Typing starts over.
TEST_F(MenuContentTest, SelectionFollowsItsItemAndResetsOnTyping)
{
    codes(3);
    focus();
    // Selects the second item explicitly, so the test can check that the selection is kept by id.
    content().moveSelection(1);
    const QUuid second = content().selection()->id;
    // A fresh code aged 1 s goes on top, pushing the selected item from index 1 to 2.
    ingest(text(QStringLiteral("new"), 1, QStringLiteral("Your code is 777777.")));
    EXPECT_EQ(content().selection()->id, second);
    EXPECT_EQ(content().orderedResults().at(2).id, second) << "at another position now";
    // Typing any query clears the explicit selection.
    content().setQuery(QStringLiteral("1"));
    EXPECT_EQ(content().selectedID(), std::nullopt);

    // A selected item that leaves the list is forgotten.
    content().setQuery(QString());
    content().moveSelection(1);
    // Dismissing the selected item from the model removes it from the list, and selectedID()
    // follows by returning nothing.
    m().dismiss(*content().selection());
    EXPECT_EQ(content().selectedID(), std::nullopt);
}

// Locked, Return asks for the unlock; it copies and hides only after a yes, and a no keeps the query.
TEST_F(MenuContentTest, ReturnWhileLockedCopiesAfterTheUnlock)
{
    codes(1);
    // A whitespace query is not a search, so Return acts on the card's code, which needs the
    // unlock while locked.
    content().setQuery(QStringLiteral(" "));
    content().submit();
    ASSERT_EQ(prompts.size(), 1u);
    // A cancelled unlock leaves everything as it was: query kept, nothing copied, no desktop call.
    prompt().answer(std::make_exception_ptr(VaultSession::Cancelled()));
    EXPECT_EQ(content().query(), QStringLiteral(" "));
    EXPECT_TRUE(clipboard.copies.empty());
    EXPECT_TRUE(desktop.calls.isEmpty());

    content().submit();
    ASSERT_EQ(prompts.size(), 2u);
    // An approved unlock copies the card's code 100000, hides the popover through the desktop and
    // clears the query.
    prompt().answer();
    EXPECT_EQ(copiedTexts(), QStringList{QStringLiteral("100000")});
    EXPECT_EQ(desktop.calls, QStringList{QStringLiteral("hide")});
    EXPECT_EQ(content().query(), QString());
}

TEST_F(MenuContentTest, ReturnOnALinkOpensItAndNothingBeeps)
{
    // With no items there is nothing for Return to act on, so it beeps once.
    content().submit();
    EXPECT_EQ(beep.beeps, 1) << "nothing to act on";
    ingest(mail(QStringLiteral("m"), 10));
    unlock();
    content().setQuery(QStringLiteral("acme"));
    content().submit();
    // A sign-in link found by the query is opened after the popover hides, in that order, and this
    // time nothing beeps.
    EXPECT_EQ(desktop.calls, (QStringList{QStringLiteral("hide"), QStringLiteral("open ") + kLink}));
    EXPECT_EQ(content().query(), QString());
    EXPECT_EQ(beep.beeps, 1);
}

// A request made while the popover was closed (the content built later) is taken at once; the
// field shows even with few items, and gets the focus on the next turn.
TEST_F(MenuContentTest, SearchRequestBeforeTheContentExists)
{
    codes(1);
    // The request is made before the first content() call, so the presenter finds it while being
    // built.
    m().setSearchRequest(QString());
    EXPECT_FALSE(content().searchFocused());
    // Building the presenter consumes the request, and it shows the field even with a single item,
    // though the focus is not there yet.
    EXPECT_EQ(m().searchRequest(), std::nullopt);
    EXPECT_TRUE(content().searchFieldShown());
    int focusAsked = 0;
    QObject::connect(&content(), &MenuContent::focusSearch, [&] { ++focusAsked; });
    // The focus comes only on the next event loop turn, announced once through focusSearch.
    QCoreApplication::processEvents();
    EXPECT_TRUE(content().searchFocused());
    EXPECT_EQ(focusAsked, 1);

    // With the presenter in place, a request sets the query at once and is consumed again.
    m().setSearchRequest(QStringLiteral("bank"));
    EXPECT_EQ(content().query(), QStringLiteral("bank"));
    EXPECT_EQ(m().searchRequest(), std::nullopt);
}

TEST_F(MenuContentTest, SearchFieldRule)
{
    // Five codes keep the search field hidden; after codes(6) it shows.
    codes(5);
    EXPECT_FALSE(content().searchFieldShown());
    codes(6);
    EXPECT_TRUE(content().searchFieldShown());
}

TEST_F(MenuContentTest, ClearableOnlyForACaughtItemUnlockedOutsideASearch)
{
    saved = {login("bank")};
    set(Prefs::Key::launcherPins, QStringList{QStringLiteral("bank")});
    // Expired, the text is not the card, so it stays in the list below the pinned login.
    ingest(text(QStringLiteral("old"), 700)); // expired: not the card, so the login comes first
    EXPECT_EQ(content().clearable(), std::nullopt) << "locked";
    unlock();
    focus();
    // Unlocked, the pinned login is the first entry and so the implicit selection, but a vault
    // login cannot be cleared.
    ASSERT_EQ(content().selection()->origin, CodeItem::Origin::vault);
    EXPECT_EQ(content().clearable(), std::nullopt) << "a vault login";
    // Moving down reaches the caught text item, the one kind of item that can be cleared.
    content().moveSelection(1);
    ASSERT_TRUE(content().clearable().has_value());
    // Finds the Clear Code entry in the overflow menu, or a default entry if there is none.
    const auto entry = [&] {
        for (const MenuContent::MenuEntry& each : content().menu()) {
            if (each.action == MenuContent::Action::clearCode) {
                return each;
            }
        }
        return MenuContent::MenuEntry{};
    };
    EXPECT_TRUE(entry().enabled);
    content().setQuery(QStringLiteral("Messages"));
    EXPECT_EQ(content().clearable(), std::nullopt) << "searching";
    EXPECT_FALSE(entry().enabled);
    // Triggering a disabled entry changes nothing: the item count stays at one.
    content().trigger(MenuContent::Action::clearCode);
    EXPECT_EQ(m().items().size(), 1u) << "a disabled entry does nothing";
    content().setQuery(QString());
    // Out of the search again, selects the caught item so that Clear Code removes it and leaves
    // the model empty.
    content().moveSelection(1);
    content().trigger(MenuContent::Action::clearCode);
    EXPECT_TRUE(m().items().empty());
}

// One strip row: a setup run on the fixture, the expected label (none for no strip), its detail,
// and whether a database folder path comes with it.
struct StripCase {
    const char* name;
    std::function<void(MenuContentTest&)> arrange;
    std::optional<QString> label;
    QString detail;
    bool showsFolder;
};

class MenuContentStrip : public MenuContentTest, public testing::WithParamInterface<StripCase> {};

TEST_P(MenuContentStrip, NamesTheFirstSourceThatNeedsTheUser)
{
    const StripCase& row = GetParam();
    row.arrange(*this);
    const std::optional<MenuContent::Attention> strip = content().attention();
    ASSERT_EQ(strip.has_value(), row.label.has_value());
    if (strip) {
        EXPECT_EQ(strip->label, *row.label);
        EXPECT_EQ(strip->detail, row.detail);
        EXPECT_EQ(!strip->databasePath.isEmpty(), row.showsFolder);
    }
}

// Makes an account from a made-up address on an .example domain, with the given label and enabled
// flag.
MailAccount account(const char* label, bool enabled = true)
{
    MailAccount made = MailAccount::guess(QStringLiteral("me@") + QLatin1String(label) + QStringLiteral(".example"));
    made.label = QLatin1String(label);
    made.enabled = enabled;
    return made;
}

// FailedBeforeAttention: the first account failed and the second needs attention, and the strip
// names the first one. A database message shows the folder only when it comes as attention, not as
// a failure. With no source health at all the strip says all sources are off, unless a vault was
// imported or both monitoring prefs are off. A single live source shows no strip.
INSTANTIATE_TEST_SUITE_P(
    Rows, MenuContentStrip,
    testing::Values(
        StripCase{"FailedBeforeAttention",
                  [](MenuContentTest& f) {
                      f.m().setAccounts({account("work"), account("home")});
                      f.setHealth(f.m().accounts()[0].sourceKey(), SourceStatus::failed(QStringLiteral("Connection closed")));
                      f.setHealth(f.m().accounts()[1].sourceKey(), SourceStatus::attention(QStringLiteral("Needs sign-in")));
                  },
                  QStringLiteral("work"), QStringLiteral("Connection closed"), false},
        StripCase{"MessagesDatabase",
                  [](MenuContentTest& f) { f.setHealth(QStringLiteral("messages"), SourceStatus::attention(SourceTexts::cannotOpenDatabase())); },
                  QStringLiteral("Messages"), SourceTexts::cannotOpenDatabase(), true},
        StripCase{"DatabaseTextAsFailure",
                  [](MenuContentTest& f) { f.setHealth(QStringLiteral("messages"), SourceStatus::failed(SourceTexts::cannotOpenDatabase())); },
                  QStringLiteral("Messages"), SourceTexts::cannotOpenDatabase(), false},
        StripCase{"AllSourcesOff", [](MenuContentTest&) {}, QStringLiteral("All sources off"),
                  QStringLiteral("Choose what to monitor and enable a source in Settings"), false},
        StripCase{"AllOffWithAVault",
                  [](MenuContentTest& f) { f.set(Prefs::Key::vaultImportedAt, kStart); }, std::nullopt, QString(), false},
        StripCase{"AllOffMonitoringOff",
                  [](MenuContentTest& f) {
                      f.set(Prefs::Key::receivedCodes, false);
                      f.set(Prefs::Key::signInLinks, false);
                  },
                  std::nullopt, QString(), false},
        StripCase{"OneLive",
                  [](MenuContentTest& f) { f.setHealth(QStringLiteral("messages"), SourceStatus::live()); }, std::nullopt,
                  QString(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// One empty-state row: the three source prefs, whether a vault import is recorded, whether a saved
// login is present and unlocked, and the expected title.
struct EmptyCase {
    const char* name;
    bool codes, links, bitwarden, imported, vaultListed;
    QString title;
};

class MenuContentEmpty : public MenuContentTest, public testing::WithParamInterface<EmptyCase> {};

TEST_P(MenuContentEmpty, EmptyStateTable)
{
    const EmptyCase& row = GetParam();
    set(Prefs::Key::receivedCodes, row.codes);
    set(Prefs::Key::signInLinks, row.links);
    set(Prefs::Key::bitwardenEnabled, row.bitwarden);
    if (row.imported) {
        set(Prefs::Key::vaultImportedAt, kStart);
    }
    // Adds a saved login and unlocks, yet the list is still expected to be empty, so the title
    // alone tells this state apart.
    if (row.vaultListed) {
        saved = {login("bank")};
        unlock();
    }
    EXPECT_EQ(content().listKind(), MenuContent::ListKind::empty);
    EXPECT_EQ(content().emptyState().title, row.title);
}

// With codes and links off, the title is "Monitoring Paused" whether or not the Bitwarden pref is
// on.
INSTANTIATE_TEST_SUITE_P(
    Rows, MenuContentEmpty,
    testing::Values(EmptyCase{"VaultListed", true, true, true, false, true, QStringLiteral("Find a Saved Login")},
                    EmptyCase{"Monitoring", false, true, true, false, false, QStringLiteral("No Codes Yet")},
                    EmptyCase{"PausedWithVault", false, false, true, true, false, QStringLiteral("Monitoring Paused")},
                    EmptyCase{"Paused", false, false, false, true, false, QStringLiteral("Monitoring Paused")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuContentTest, EmptyStateDescriptions)
{
    set(Prefs::Key::receivedCodes, false);
    set(Prefs::Key::signInLinks, false);
    EXPECT_EQ(content().emptyState().description, QStringLiteral("Choose what to catch in Settings → Monitoring."));
    set(Prefs::Key::vaultImportedAt, kStart);
    // Once a vault import is recorded, the description points to unlocking instead of Settings.
    EXPECT_EQ(content().emptyState().description, QStringLiteral("Unlock to search your saved Bitwarden logins."));
}

TEST_F(MenuContentTest, OnlyTheLatestItemLeavesNothingBelowTheCard)
{
    codes(1);
    // A single code is the card, so nothing is listed below it: ListKind::nothing, not empty.
    EXPECT_EQ(content().listKind(), MenuContent::ListKind::nothing);
    codes(2);
    EXPECT_EQ(content().listKind(), MenuContent::ListKind::list);
}

// An older day's title in the locale's own order and words of weekday, day and month.
TEST(MenuContentDayTitle, FollowsTheLocale)
{
    // The rows pair a locale name with the exact title expected for the same date.
    const struct {
        const char* locale;
        const char* title;
    } rows[] = {
        {"en_US", "Friday, Jun 7"},
        {"en_GB", "Friday, 7 Jun"},
        {"de_DE", "Freitag, 7. Juni"},
        {"fr_FR", "vendredi 7 juin"},
        {"ja_JP", "6月7日金曜日"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MenuContent::dayTitle(QDate(2024, 6, 7), QLocale(QString::fromLatin1(row.locale))),
                  QString::fromUtf8(row.title))
            << row.locale;
    }
    // Asked again after another locale: the first one's words, not the last one's.
    EXPECT_EQ(MenuContent::dayTitle(QDate(2024, 6, 8), QLocale(QStringLiteral("en_US"))), QStringLiteral("Saturday, Jun 8"));
}

TEST_F(MenuContentTest, DaysAndCounts)
{
    ingest(mail(QStringLiteral("m"), 30));
    ingest(text(QStringLiteral("a"), 40));
    ingest(text(QStringLiteral("y"), 86400 + 60, QStringLiteral("Your code is 555111.")));
    ingest(text(QStringLiteral("w"), 5 * 86400, QStringLiteral("Your code is 555222.")));
    set(Prefs::Key::historyDays, 7);
    // The 30 s mail and the 40 s text fall today, the one at a day and a minute falls yesterday,
    // and the one five days old is kept by the seven-day history pref and titled with weekday,
    // month and day.
    const std::vector<MenuContent::Day> days = content().days({m().items().begin(), m().items().end()});
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].title, QStringLiteral("Today"));
    // noun() gives "item" for the mixed mail and text day and "code" for a day of codes only, and
    // countText puts the count before it, plural when it is not one.
    EXPECT_EQ(MenuContent::countText(days[0].items.size(), MenuContent::noun(days[0].items)), QStringLiteral("2 items"));
    EXPECT_EQ(days[1].title, QStringLiteral("Yesterday"));
    EXPECT_EQ(MenuContent::countText(days[1].items.size(), MenuContent::noun(days[1].items)), QStringLiteral("1 code"));
    EXPECT_EQ(days[2].title, QStringLiteral("Wednesday, Jun 5")) << "en_US's own order";
    EXPECT_EQ(MenuContent::countText(3, QStringLiteral("code")), QStringLiteral("3 codes"));
    // versionText puts a "v" before a version and leaves an empty one empty.
    EXPECT_EQ(MenuContent::versionText(QStringLiteral("1.4 (27)")), QStringLiteral("v1.4 (27)"));
    EXPECT_EQ(MenuContent::versionText(QString()), QString());
}

// The day of an item is the local one: a minute either side of local midnight, in zones behind and
// ahead of UTC (kStart is 06:13:20 UTC).
struct MidnightCase {
    const char* name;
    const char* zone;
    // For example, New York at four hours behind UTC sees kStart at 02:13:20 local, 8000 s after
    // midnight; Tokyo at nine hours ahead sees it at 15:13:20, 54800 s after.
    int midnightAgo; // seconds from local midnight to kStart
};

const MidnightCase kMidnightCases[] = {
    {"BehindUTC", "America/New_York", 2 * 3600 + 13 * 60 + 20},
    {"AheadOfUTC", "Asia/Tokyo", 15 * 3600 + 13 * 60 + 20},
};

class MenuContentMidnightTest : public MenuContentTest, public testing::WithParamInterface<MidnightCase> {
public:
    // Saves TZ, then sets the row's zone and calls tzset so that local time follows it; the
    // presenter is built in the test body, after this.
    MenuContentMidnightTest() : m_savedZone(qgetenv("TZ"))
    {
        qputenv("TZ", GetParam().zone);
        tzset();
    }
    ~MenuContentMidnightTest() override
    {
        // A null saved value means TZ was unset before, so it is unset again rather than set to
        // empty.
        if (m_savedZone.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", m_savedZone);
        }
        tzset();
    }

private:
    QByteArray m_savedZone;
};

TEST_P(MenuContentMidnightTest, DaysTurnAtLocalMidnight)
{
    const int midnightAgo = GetParam().midnightAgo;
    // One code a minute after local midnight, so it falls today, and one a minute before, so it
    // falls yesterday.
    ingest(text(QStringLiteral("after"), midnightAgo - 60));
    ingest(text(QStringLiteral("before"), midnightAgo + 60, QStringLiteral("Your code is 555111.")));
    const std::vector<MenuContent::Day> days = content().days({m().items().begin(), m().items().end()});
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].title, QStringLiteral("Today"));
    EXPECT_EQ(days[1].title, QStringLiteral("Yesterday"));
}

INSTANTIATE_TEST_SUITE_P(Zones, MenuContentMidnightTest, testing::ValuesIn(kMidnightCases),
                         [](const testing::TestParamInfo<MidnightCase>& info) { return std::string(info.param.name); });

TEST_F(MenuContentTest, LockControlShowsTheUnlockAndItsFailure)
{
    // Pressing Lock while locked asks for the unlock, and the control shows it running, disabled.
    content().pressLock();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(content().lockControl().title, QStringLiteral("Unlocking…"));
    EXPECT_FALSE(content().lockControl().enabled);
    // A second press while the prompt is pending does not open another one.
    content().pressLock();
    EXPECT_EQ(prompts.size(), 1u) << "one unlock at a time";
    // The failure's message shows as the control's error, with the title back at Unlock.
    prompt().answer(std::make_exception_ptr(std::runtime_error("Authentication failed.")));
    EXPECT_EQ(content().lockControl().title, QStringLiteral("Unlock"));
    EXPECT_EQ(content().lockControl().error, QStringLiteral("Authentication failed."));

    // Starting the next unlock clears the old error.
    content().pressLock();
    EXPECT_EQ(content().lockControl().error, std::nullopt) << "cleared when the next unlock starts";
    prompt().answer();
    EXPECT_TRUE(content().lockControl().unlocked);
    EXPECT_EQ(content().lockControl().helpText, QStringLiteral("Lock: hide codes until you unlock again"));
    // Unlocked, the same press locks the session.
    content().pressLock();
    EXPECT_FALSE(session->isUnlocked());
}

TEST_F(MenuContentTest, OverflowMenu)
{
    QStringList titles;
    for (const MenuContent::MenuEntry& entry : content().menu()) {
        // Each entry's title, with " (off)" when disabled and " |" when a divider follows, so one
        // list compares all three.
        titles << entry.title + (entry.enabled ? QString() : QStringLiteral(" (off)")) +
                      (entry.dividerAfter ? QStringLiteral(" |") : QString());
    }
    // The settings and welcome windows do not exist in this test; there are no updates to check.
    EXPECT_EQ(titles, (QStringList{"Show Test Code", "Clear Code (off)", "Clear History |", "Settings… (off)",
                                   "Welcome Guide (off)", "About Varnolet", "Check for Updates… (off)", "Quit Varnolet"}));
    int abouts = 0, quits = 0;
    content().onAbout = [&] { ++abouts; };
    content().onQuit = [&] { ++quits; };
    content().trigger(MenuContent::Action::about);
    content().trigger(MenuContent::Action::quit);
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(quits, 1);
    // Show Test Code adds one item once the model's readings have finished.
    content().trigger(MenuContent::Action::showTestCode);
    awaitReadings();
    EXPECT_EQ(m().items().size(), 1u);
    set(Prefs::Key::receivedCodes, false);
    // With received codes off, the first entry, Show Test Code, is disabled.
    EXPECT_FALSE(content().menu().front().enabled);
}

// The tray's menu leads to the popover first, on the Search Codes key while the hot keys are on;
// the overflow entries follow unchanged.
TEST_F(MenuContentTest, TrayMenu)
{
    // Titles with " |" for a divider, used to compare the tray menu against the overflow menu.
    const auto titles = [](const std::vector<MenuContent::MenuEntry>& entries) {
        QStringList list;
        for (const MenuContent::MenuEntry& entry : entries) {
            list << entry.title + (entry.dividerAfter ? QStringLiteral(" |") : QString());
        }
        return list;
    };
    const std::vector<MenuContent::MenuEntry> tray = content().trayMenu();
    ASSERT_FALSE(tray.empty());
    EXPECT_EQ(tray.front().action, MenuContent::Action::showCodes);
    // The tray menu is Show Codes and a divider, then exactly the overflow menu's entries.
    EXPECT_EQ(titles(tray), QStringList{"Show Codes |"} + titles(content().menu()));
    EXPECT_TRUE(tray.front().enabled);

    // The words are the application's own (Qt writes the Super key "Meta", and first).
    const struct {
        const char* name;
        bool hotkeys;
        QKeySequence shortcut;
        QString text;
    } rows[] = {
        {"hot keys on", true, QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_F), "Ctrl+Alt+Super+F"},
        {"hot keys off: a key that does nothing is not shown", false, QKeySequence(), ""},
    };
    // With hot keys on, Show Codes carries the Search Codes key and its text; with them off, both
    // are empty.
    for (const auto& row : rows) {
        set(Prefs::Key::hotkeys, row.hotkeys);
        EXPECT_EQ(content().trayMenu().front().shortcut, row.shortcut) << row.name;
        EXPECT_EQ(content().trayMenu().front().shortcutText, row.text) << row.name;
    }
    const std::vector<MenuContent::MenuEntry> entries = content().trayMenu();
    const auto clearCode =
        std::find_if(entries.begin(), entries.end(), [](const MenuContent::MenuEntry& entry) {
            return entry.action == MenuContent::Action::clearCode;
        });
    ASSERT_NE(clearCode, entries.end());
    // Clear Code keeps its own shortcut text in the tray menu, while the last entry has no
    // shortcut and so no text.
    EXPECT_EQ(clearCode->shortcutText, "Ctrl+Backspace");
    EXPECT_EQ(entries.back().shortcutText, "") << "no shortcut, no words";

    // It does what the key does: the popover, opened on an empty search.
    content().trigger(MenuContent::Action::showCodes);
    // Show Codes opens the popover on an empty search with the model's standard retry count, once.
    EXPECT_EQ(popover.opened, (std::vector<std::pair<QString, int>>{{QString(), AppModel::searchRetries}}));
}

} // namespace
