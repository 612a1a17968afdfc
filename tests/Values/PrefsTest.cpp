/*
 * Tests Prefs against a Defaults store backed by a JSON file in a fresh QTemporaryDir per test. It
 * covers registering defaults, clamping the history window before it is turned into seconds, and
 * rewriting old dismissed-message entries. Migration is also checked to leave the store untouched,
 * with no changed signal, when nothing needs rewriting.
 */
#include "Values/Prefs.h"

#include <QTemporaryDir>

#include "CaseNames.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class PrefsStore : public testing::Test {
protected:
    QTemporaryDir dir;
    // dir must be declared before store because members initialize in declaration order and the
    // store's path comes from dir.filePath.
    Defaults store{dir.filePath("prefs.json")};
};

TEST_F(PrefsStore, RegisteredDefaults)
{
    Prefs::registerDefaults(store);
    EXPECT_EQ(store.integer(Prefs::Key::historyDays), 7);
    EXPECT_FALSE(store.boolValue(Prefs::Key::autoType));
    EXPECT_TRUE(store.boolValue(Prefs::Key::receivedCodes));
    EXPECT_FALSE(store.boolValue(Prefs::Key::messagesEnabled));
    EXPECT_TRUE(store.boolValue(Prefs::Key::hotkeys));
    // 19 is the number of entries registerDefaults installs, so adding or removing a preference
    // must update this count.
    EXPECT_EQ(Prefs::registeredDefaults().size(), 19);
    // Registered defaults are readable through the store yet not reported by contains, which only
    // sees values that were set.
    EXPECT_FALSE(store.contains(Prefs::Key::historyDays));
}

// Stored days are clamped before the multiply by 86400. Zero and negatives become one day, and
// qint64 max becomes 36500 days instead of overflowing into a bogus number of seconds.
TEST_F(PrefsStore, HistoryWindowIsClampedBeforeMultiplying)
{
    Prefs::registerDefaults(store);
    const struct {
        qint64 stored;
        double seconds;
    } cases[] = {
        {30, 30 * 86400.0},
        {0, 86400.0},
        {-5, 86400.0},
        {std::numeric_limits<qint64>::max(), 36500 * 86400.0},
    };
    for (const auto& c : cases) {
        store.set(Prefs::Key::historyDays, c.stored);
        EXPECT_EQ(Prefs::historySeconds(store), c.seconds) << c.stored;
        EXPECT_GE(Prefs::historyDays(store), 1);
    }
}

struct MigrationCase {
    const char* name;
    const char* before;
    const char* after;
};

class Migration : public testing::TestWithParam<MigrationCase> {
protected:
    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
};

// The second list item, already in the new form, checks that migration leaves other entries in
// place and in order.
TEST_P(Migration, RewritesOldDismissalKeys)
{
    store.set(Prefs::Key::dismissedMessages, QStringList{GetParam().before, "message:keep|1"});
    Prefs::migrateDismissals(store);
    EXPECT_EQ(store.stringList(Prefs::Key::dismissedMessages),
              (QStringList{GetParam().after, "message:keep|1"}));
    Prefs::migrateDismissals(store); // idempotent
    EXPECT_EQ(store.stringList(Prefs::Key::dismissedMessages),
              (QStringList{GetParam().after, "message:keep|1"}));
}

// An entry with three or more bar-separated parts whose last part is an optionally signed integer
// becomes "legacy:<first>|<last>", dropping the middle parts, so "bob|a|b|42" gives
// "legacy:bob|42". Two parts, an empty last part, a non-integer or fraction, or a message: or
// legacy: prefix leave the entry unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, Migration,
                         testing::Values(MigrationCase{"ThreeParts", "bob@x.test|Your code|1718000000",
                                                       "legacy:bob@x.test|1718000000"},
                                         MigrationCase{"EmptyMiddle", "bob||1718000000",
                                                       "legacy:bob|1718000000"},
                                         MigrationCase{"FourParts", "bob|a|b|42", "legacy:bob|42"},
                                         MigrationCase{"PlusSignKept", "bob|x|+42", "legacy:bob|+42"},
                                         MigrationCase{"MinusSign", "bob|x|-42", "legacy:bob|-42"},
                                         MigrationCase{"TwoPartsStay", "bob|1718000000", "bob|1718000000"},
                                         MigrationCase{"EmptyLastStays", "bob|x|", "bob|x|"},
                                         MigrationCase{"NotANumberStays", "bob|x|12a", "bob|x|12a"},
                                         MigrationCase{"FractionStays", "bob|x|1.5", "bob|x|1.5"},
                                         MigrationCase{"MessageStays", "message:a|b|1", "message:a|b|1"},
                                         MigrationCase{"LegacyStays", "legacy:a|b|1", "legacy:a|b|1"}),
                         TestSupport::CaseName());

TEST_F(PrefsStore, MigrationWritesOnlyWhenSomethingChanged)
{
    Prefs::migrateDismissals(store);
    EXPECT_FALSE(store.contains(Prefs::Key::dismissedMessages)); // absent stays absent

    store.set(Prefs::Key::dismissedMessages, QStringList{"message:a|1"});
    int writes = 0;
    // Counting changed emissions shows whether migrateDismissals wrote anything, since a value
    // equal to the old one would not be visible through stringList.
    QObject::connect(&store, &Defaults::changed, [&] { ++writes; });
    Prefs::migrateDismissals(store);
    EXPECT_EQ(writes, 0);

    store.set(Prefs::Key::dismissedMessages, QString("wrong type"));
    writes = 0;
    Prefs::migrateDismissals(store);
    EXPECT_EQ(writes, 0);
    // A value of the wrong type is not rewritten and produces no write, and stringList reads it
    // back as an empty list.
    EXPECT_TRUE(store.stringList(Prefs::Key::dismissedMessages).isEmpty());
}

} // namespace
