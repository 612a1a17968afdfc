/*
 * Tests for CodeSearch: ranking a query against code items, the pin and recent lists it keeps in a
 * Defaults store, the pinned-then-recent shortcut list, and the locale-dependent folding of case
 * and accents. Items are built by small factories around one fixed clock, so every received and
 * expiry time is a known offset from kNow. Each fixture test gets its own temporary prefs file,
 * and CodeSearch is built after the store is filled, because it reads the pin and recent lists
 * when constructed. Tests that change the default locale put the saved one back at their end.
 */
#include "Values/CodeSearch.h"

#include "Values/Prefs.h"

#include "CaseNames.h"
#include "QtPrinters.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every received and expiry time is an offset from this instant, and the same instant is passed to
// ranked as "now", so liveness never depends on the real clock.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1718000000000, Qt::UTC);

// Aggregate filled by position: key and service come first and every later field keeps its default
// unless a brace list reaches it, so the order of the fields is part of every call below.
struct ItemFields {
    const char* key;
    const char* service;
    qint64 receivedAgo = 60;
    qint64 expiresIn = 300;
    CodeItem::Origin origin = CodeItem::Origin::mail;
    const char* sourceKey = "source";
    const char* domain = nullptr;
    const char* account = "";
    const char* code = "";
    const char* preview = "";
    const char* sender = "";
    const char* link = nullptr;
};

// Each item gets a fresh random id, so tests compare dismiss keys, not ids. An expiresIn of 0
// expires exactly at kNow, and a negative one lies before it: k4 with 1000 and -1 was received
// 1000 s ago and expired 1 s ago. The source label depends only on the origin, and domain and link
// stay at their defaults when null.
CodeItem item(const ItemFields& fields)
{
    CodeItem item;
    item.id = QUuid::createUuid();
    item.origin = fields.origin;
    item.dismissKey = QString::fromUtf8(fields.key);
    item.service = QString::fromUtf8(fields.service);
    item.received = kNow.addSecs(-fields.receivedAgo);
    item.expires = kNow.addSecs(fields.expiresIn);
    item.sourceKey = QString::fromUtf8(fields.sourceKey);
    item.sourceLabel = fields.origin == CodeItem::Origin::vault ? "Bitwarden" : "Mail";
    if (fields.domain) {
        item.domain = QString::fromUtf8(fields.domain);
    }
    item.accountLabel = QString::fromUtf8(fields.account);
    item.code = QString::fromUtf8(fields.code);
    item.preview = QString::fromUtf8(fields.preview);
    item.sender = QString::fromUtf8(fields.sender);
    if (fields.link) {
        item.link = VarnoletCore::URL::parse(fields.link);
    }
    return item;
}

// The dismiss key is "vault:" plus the id, while the source key is the bare id, which is what the
// pin and recent lists hold. The local string outlives the item() call, so fields.key points at
// live memory while it is copied. Vault items expire 20 s after kNow.
CodeItem vault(const char* id, const char* service)
{
    ItemFields fields{"", service};
    const std::string key = std::string("vault:") + id;
    fields.key = key.c_str();
    fields.origin = CodeItem::Origin::vault;
    fields.sourceKey = id;
    fields.expiresIn = 20;
    return item(fields);
}

// Keeps the returned order, so the expectations check ranking order and not just membership.
QStringList keys(const std::vector<CodeItem>& items)
{
    QStringList out;
    for (const CodeItem& i : items) {
        out << i.dismissKey;
    }
    return out;
}

// The directory is declared before the store, so it exists when the store's path is taken.
class Search : public testing::Test {
protected:
    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
};

// Acme expires exactly at kNow, so it ranks as expired. In the blank query it lands before k4 only
// because it was received more recently: 30 s ago against 1000 s.
std::vector<CodeItem> rankingItems()
{
    CodeItem acme = item({"k5", "Acme", 30, 0, CodeItem::Origin::messages, "messages", nullptr, "", "123456",
                          "", "+15550100"});
    acme.sourceLabel = "Messages";
    return {
        item({"k1", "\xC3\x89lan", 10, 300, CodeItem::Origin::mail, "a", "elan.example", "", "482913",
              "Your code"}),
        item({"k2", "Elanor Bank", 20, 300, CodeItem::Origin::mail, "a", nullptr, "main"}),
        item({"k3", "MyElan", 5}),
        item({"k4", "Elan", 1000, -1}),
        acme,
        vault("v1", "Zed"),
        vault("v2", "Yak"),
        vault("v3", "Xeno"),
        item({"k9", "Login", 60, 1800, CodeItem::Origin::mail, "a", nullptr, "", "", "", "",
              "https://login.Example.org/path"}),
        item({"k-b", "Twin", 70}),
        item({"k-a", "Twin", 70}),
        item({"k12", "Other", 80, 300, CodeItem::Origin::mail, "a", nullptr, "", "", "about \xC3\xA9lan"}),
    };
}

// The name is only the generated test name; the query and the secrets flag go to ranked, and order
// is the expected list of dismiss keys.
struct RankCase {
    const char* name;
    const char* query;
    bool secrets;
    QStringList order;
};

class Ranking : public Search, public testing::WithParamInterface<RankCase> {};

TEST_P(Ranking, OrdersMatchesBestFirst)
{
    // Pins and recents hold vault source keys. In the blank case this is why vault:v1 comes first,
    // followed by v3 and then v2, ahead of the newer mail items.
    store.set(Prefs::Key::launcherPins, QStringList{"v1"});
    store.set(Prefs::Key::launcherRecents, QStringList{"v3", "v2"});
    const CodeSearch search(store);
    EXPECT_EQ(
        keys(search.ranked(rankingItems(), QString::fromUtf8(GetParam().query), kNow, GetParam().secrets)),
        GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ranking,
    testing::Values(
        // Exact name 0, prefix 1, inside 2; the expired exact match after every live one.
        RankCase{"ExactPrefixInsideThenExpired", "elan", false, {"k1", "k2", "k3", "k4"}},
        RankCase{"CaseAccentsAndBlanksIgnored", "  \xC3\x89LAN \n", false, {"k1", "k2", "k3", "k4"}},
        // The preview holds "élan" only for a search that may see secrets: score 3, still before
        // the expired score 0.
        RankCase{"PreviewsOnlyWithSecrets", "elan", true, {"k1", "k2", "k3", "k12", "k4"}},
        RankCase{"DomainPrefix", "elan.ex", false, {"k1"}},
        RankCase{"LinkHostExact", "login.example.org", false, {"k9"}},
        RankCase{"LinkHostInside", "example.org", false, {"k9"}},
        RankCase{"WordsInNameAndCode", "acme 1234", true, {"k5"}},
        RankCase{"CodeHiddenWithoutSecrets", "acme 1234", false, {}},
        RankCase{"Sender", "+1555", false, {"k5"}}, RankCase{"SourceLabel", "messages", false, {"k5"}},
        RankCase{"EveryWordNeeded", "elan zzz", true, {}},
        RankCase{"EqualsByDismissKey", "twin", false, {"k-a", "k-b"}},
        // Blank: live first, then pinned, recents in their order, newest, dismiss key; an item
        // expiring exactly now counts as expired.
        RankCase{
            "BlankRanksEverything",
            " \t ",
            false,
            {"vault:v1", "vault:v3", "vault:v2", "k3", "k1", "k2", "k9", "k-a", "k-b", "k12", "k5", "k4"}}),
    TestSupport::CaseName());

// Only vault items are recorded. The list keeps eight distinct ids, newest first: recording id 1
// to 9 drops 1, and recording 5 again moves it to the front instead of duplicating it.
TEST_F(Search, RecordUseKeepsEightDistinctNewestFirst)
{
    CodeSearch search(store);
    QSignalSpy changed(&search, &CodeSearch::recentsChanged);
    for (int i = 1; i <= 9; ++i) {
        search.recordUse(vault(QByteArray::number(i).constData(), "S"));
    }
    EXPECT_EQ(search.recents(), (QStringList{"9", "8", "7", "6", "5", "4", "3", "2"}));
    search.recordUse(vault("5", "S"));
    EXPECT_EQ(search.recents(), (QStringList{"5", "9", "8", "7", "6", "4", "3", "2"}));
    EXPECT_EQ(store.stringList(Prefs::Key::launcherRecents), search.recents());
    // Snapshot of the signal count, so the last check proves that the mail and test items emitted
    // nothing.
    const int emitted = changed.count();

    // Its source key "5" matches a recorded vault id, yet the list is unchanged, so the origin
    // decides and not the key.
    search.recordUse(item({"m", "Message", 1, 300, CodeItem::Origin::mail, "5"}));
    search.recordUse(item({"t", "Test", 1, 300, CodeItem::Origin::test, "9"}));
    EXPECT_EQ(search.recents(), (QStringList{"5", "9", "8", "7", "6", "4", "3", "2"}));
    EXPECT_EQ(changed.count(), emitted);
}

// Pins are stored sorted by code point, with ASCII upper case before lower case. Toggling a
// non-vault item neither pins it nor emits a signal, so five toggles give five emissions.
TEST_F(Search, TogglePinTwiceRestoresAndStoresSorted)
{
    CodeSearch search(store);
    QSignalSpy changed(&search, &CodeSearch::pinsChanged);
    const char* ids[] = {"b", "\xF0\x9F\x94\x91", "A", "\xEF\xBC\xA1", "a"};
    for (const char* id : ids) {
        search.togglePin(vault(id, "S"));
    }
    // Code point order: U+FF21 comes before U+1F511 although its UTF-16 unit is larger.
    EXPECT_EQ(store.stringList(Prefs::Key::launcherPins),
              (QStringList{"A", "a", "b", QString::fromUtf8("\xEF\xBC\xA1"),
                           QString::fromUtf8("\xF0\x9F\x94\x91")}));
    EXPECT_TRUE(search.isPinned(vault("b", "S")));
    // Same source key as the pinned vault item, but the mail origin is not pinned.
    EXPECT_FALSE(search.isPinned(item({"m", "M", 1, 300, CodeItem::Origin::mail, "b"})));
    search.togglePin(item({"m", "M", 1, 300, CodeItem::Origin::mail, "c"}));
    EXPECT_EQ(changed.count(), 5);

    // Two toggles cancel out, leaving the count at five.
    search.togglePin(vault("b", "S"));
    search.togglePin(vault("b", "S"));
    EXPECT_EQ(search.pins().size(), 5);
    // Toggling every id once more unpins all of them, and the stored list becomes empty.
    for (const char* id : ids) {
        search.togglePin(vault(id, "S"));
    }
    EXPECT_TRUE(search.pins().isEmpty());
    EXPECT_EQ(store.stringList(Prefs::Key::launcherPins), QStringList{});
}

// Values of the wrong type load as empty lists. The duplicate "x" counts once, giving 2 pins, and
// twelve stored recents are cut to the first eight.
TEST_F(Search, StoredListsLoadDefensively)
{
    const struct {
        const char* name;
        QVariant pins;
        QVariant recents;
        int pinCount;
        QStringList loadedRecents;
    } cases[] = {
        {"Missing", QVariant(), QVariant(), 0, {}},
        {"WrongTypes", QVariant(5), QVariant(QString("v1")), 0, {}},
        {"TwelveRecents", QVariant(QStringList{"x", "y", "x"}),
         QVariant(QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}), 2,
         QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both keys are cleared each row, so a row cannot inherit the previous row's lists.
        store.remove(Prefs::Key::launcherPins);
        store.remove(Prefs::Key::launcherRecents);
        if (row.pins.isValid()) {
            store.set(Prefs::Key::launcherPins, row.pins);
        }
        if (row.recents.isValid()) {
            store.set(Prefs::Key::launcherRecents, row.recents);
        }
        // A new CodeSearch for each row, since it takes the lists as they stand when built.
        const CodeSearch search(store);
        EXPECT_EQ(search.pins().size(), row.pinCount);
        EXPECT_EQ(search.recents(), row.loadedRecents);
    }
}

// At most eight shortcuts. Pins sort by name with numbers compared by value, so "Item 10" sorts
// after "Item 8" and is cut, and the input order does not matter.
TEST_F(Search, ShortcutsArePinnedByNameThenRecent)
{
    QStringList pins;
    std::vector<CodeItem> items;
    // Ten pinned logins named "Item 1" to "Item 10", given in reverse.
    for (int i = 10; i >= 1; --i) {
        const QByteArray id = "p" + QByteArray::number(i);
        items.push_back(vault(id.constData(), ("Item " + QByteArray::number(i)).constData()));
        pins << id;
    }
    items.push_back(vault("r1", "Recent"));
    items.push_back(item({"m", "Message", 1, 300, CodeItem::Origin::mail, "r2"}));
    store.set(Prefs::Key::launcherPins, pins);
    // "gone" has no item, p3 is already pinned, and r2 belongs to a mail item, so only r1 can
    // become a recent shortcut.
    store.set(Prefs::Key::launcherRecents, QStringList{"gone", "p3", "r2", "r1"});
    const CodeSearch search(store);

    QStringList names;
    for (const CodeItem& i : search.shortcuts(items)) {
        names << i.service;
    }
    EXPECT_EQ(names,
              (QStringList{"Item 1", "Item 2", "Item 3", "Item 4", "Item 5", "Item 6", "Item 7", "Item 8"}));

    // Two pins: the recent part follows, skipping the missing login, the pinned one and the message.
    store.set(Prefs::Key::launcherPins, QStringList{"p3", "p10"});
    // Rebuilt so that it reads the two-pin list; with room left, the recent part follows the pins.
    const CodeSearch fewer(store);
    names.clear();
    for (const CodeItem& i : fewer.shortcuts(items)) {
        names << i.service;
    }
    EXPECT_EQ(names, (QStringList{"Item 3", "Item 10", "Recent"}));
}

TEST_F(Search, ShortcutNamesFollowTheLocaleAndKeepTiesInOrder)
{
    const QLocale saved;
    // Pinned so that collation does not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<CodeItem> items = {vault("1", "beta"), vault("2", "\xC3\x84lpha"), vault("3", "Beta"),
                                   vault("4", "alpha 2"), vault("5", "beta")};
    store.set(Prefs::Key::launcherPins, QStringList{"1", "2", "3", "4", "5"});
    const CodeSearch search(store);
    QStringList ids;
    for (const CodeItem& i : search.shortcuts(items)) {
        ids << i.sourceKey;
    }
    // Letters decide before accents and case ("Älpha" before "alpha 2"), lower case before upper
    // on a tie of letters, the two equal "beta" in their given order.
    EXPECT_EQ(ids, (QStringList{"2", "4", "1", "5", "3"}));
    // The expectation above is non-fatal, so the locale is restored even when it fails.
    QLocale::setDefault(saved);
}

// Turkish folds I to the dotless ı, so a name written the usual way ("LinkedIn", "GitHub" typed in
// capitals) would not match what users type: the search also matches where the root folding does,
// and keeps what only the Turkish folding matches (ı typed for I). German, beside it, folds as root.
TEST_F(Search, TurkishFindsNamesTypedTheUsualWay)
{
    const QLocale saved;
    const std::vector<CodeItem> items = {
        item({"linkedin", "LinkedIn"}),      item({"instagram", "Instagram"}),
        item({"github", "GitHub"}),          item({"microsoft", "Microsoft"}),
        item({"istanbul", "Istanbul Kart"}), item({"izmir", "\xC4\xB0zmir Bank"}),
    };
    const struct {
        const char* locale;
        const char* query;
        QStringList found;
    } cases[] = {
        {"tr_TR", "linkedin", {"linkedin"}},
        {"tr_TR", "instagram", {"instagram"}},
        {"tr_TR", "GITHUB", {"github"}},
        {"tr_TR", "MICROSOFT", {"microsoft"}},
        {"tr_TR", "\xC4\xB1stanbul", {"istanbul"}},
        {"tr_TR", "istanbul", {"istanbul"}},
        {"tr_TR", "izmir", {"izmir"}},
        {"tr_TR", "\xC4\xB0nstagram", {"instagram"}},
        // The best score of the two foldings counts: exact before inside.
        {"tr_TR", "in", {"instagram", "linkedin"}},
        {"de_DE", "linkedin", {"linkedin"}},
        {"de_DE", "GITHUB", {"github"}},
        {"de_DE", "\xC4\xB1stanbul", {}},
    };
    // One search serves every row, so folding follows the default locale at each ranked call, not
    // the locale at construction.
    const CodeSearch search(store);
    for (const auto& row : cases) {
        // The German rows show a Turkish-only query finding nothing outside Turkish.
        QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
        EXPECT_EQ(keys(search.ranked(items, QString::fromUtf8(row.query), kNow, false)), row.found)
            << row.locale << " " << row.query;
    }
    QLocale::setDefault(saved);
}

// folded is static and reads the default locale, as the Istanbul rows show: the same text folds
// differently under English and Turkish.
TEST(SearchFolding, CaseAndAccentsFoldAlike)
{
    const QLocale saved;
    const struct {
        QLocale::Language language;
        const char* text;
        const char* folded;
    } cases[] = {
        {QLocale::English, "\xC3\x89LAN", "elan"},
        {QLocale::English, "e\xCC\x81lan", "elan"},
        {QLocale::English,
         "Stra\xC3\x9F"
         "e",
         "strasse"},
        {QLocale::English, "\xC3\x85ngstr\xC3\xB6m", "angstrom"},
        {QLocale::English, "Istanbul", "istanbul"},
        {QLocale::Turkish, "Istanbul", "\xC4\xB1stanbul"},
        {QLocale::Turkish, "\xC4\xB0zmir", "izmir"},
        {QLocale::English, "\xF0\x9F\x91\x8D 123", "\xF0\x9F\x91\x8D 123"},
    };
    for (const auto& row : cases) {
        QLocale::setDefault(QLocale(row.language));
        // Compares the full folded string, so the emoji row also checks that characters without
        // case pass through unchanged.
        EXPECT_EQ(CodeSearch::folded(QString::fromUtf8(row.text)), QString::fromUtf8(row.folded)) << row.text;
    }
    QLocale::setDefault(saved);
}

} // namespace
