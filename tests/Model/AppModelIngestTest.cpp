/*
 * Tests how the app model's ingest step treats single incoming messages: which become shown items,
 * which land in the recovery inbox, and what side effects each one triggers. A table of IngestCase
 * rows drives one parameterized test. Each row's before function prepares preferences or earlier
 * messages on the fixture. The test then unlocks unless the row says locked, snapshots the fake
 * clipboard, typer, banner, sound and monitor counters, ingests the row's message and compares
 * only how much those counters grew. Separate fixture tests cover redelivery keeping an item's
 * identity, the id an announcement carries, the monitor's health record and the typer's late
 * permission check.
 */
#include "AppModelFixture.h"

#include "CaseNames.h"

#include <VarnoletCore/CodeExtractor.h>

namespace ModelTest {
namespace {

using TestSupport::PrintTo;

// Ordinary words without a code keyword, `bytes` long.
QString longText(qsizetype bytes)
{
    QString out;
    while (out.size() < bytes) {
        out += QStringLiteral("See you at the market on Sunday. ");
    }
    // The sentence is 33 characters, so for 100 bytes the loop stops at 132, the cut leaves 99 and
    // the newline makes exactly 100, which also starts whatever is appended on its own line.
    out.truncate(bytes - 1);
    return out + QLatin1Char('\n');
}

double secondsOf(const QDateTime& date)
{
    // Milliseconds are divided by 1000.0 so the result keeps fractions of a second, as the
    // history-clear preference is compared against message dates that can be 59.999 seconds old.
    return date.toMSecsSinceEpoch() / 1000.0;
}

// One message handed to ingest after `before` set the scene, and what it did: the items shown
// afterwards (codes, or links of link-only items, newest first), the recovery inbox's size, and what
// this message alone copied, typed, showed, played and noted with the monitor.
struct IngestCase {
    const char* name;
    void (*before)(ModelFixture&);
    IncomingMessage (*message)();
    QStringList shown;
    // Rows that list only name, before, message and shown leave every count below at zero, meaning
    // the message caused no copy, typing, banner, sound or monitor note.
    std::size_t recovery = 0;
    QStringList copied = {};
    int typed = 0;
    int banners = 0;
    int sounds = 0;
    int noted = 0; // receivedCode calls
    // When true the test skips unlock, so the message arrives while the session stays as the
    // fixture and before left it.
    bool locked = false;
};

class Ingest : public ModelFixture, public testing::WithParamInterface<IngestCase> {};

TEST_P(Ingest, FollowsTheRules)
{
    const IngestCase& row = GetParam();
    set(Prefs::Key::sound, true);
    set(Prefs::Key::autoType, true);
    // Sound and auto-typing are switched on before the row's setup runs, so a row can still turn
    // them off, as QuietSettings does with sound.
    row.before(*this);
    if (!row.locked) {
        unlock();
    }
    // Counts are taken after before has run, because setup may ingest messages of its own; only
    // what the row's message adds is compared.
    const std::size_t copies = clipboard.copies.size();
    const std::size_t typed = typer.pending.size();
    const std::size_t banners = banner.shown.size();
    const int sounds = sound.plays;
    const qsizetype noted = monitor.calls.filter(QStringLiteral("receivedCode")).size();

    ingest(row.message());

    EXPECT_EQ(codes(), row.shown);
    EXPECT_EQ(m().recovery().entries().size(), row.recovery);
    // mid drops the texts copied during setup, leaving those copied by this message alone.
    EXPECT_EQ(copiedTexts().mid(qsizetype(copies)), row.copied);
    EXPECT_EQ(int(typer.pending.size() - typed), row.typed);
    EXPECT_EQ(int(banner.shown.size() - banners), row.banners);
    EXPECT_EQ(sound.plays - sounds, row.sounds);
    EXPECT_EQ(monitor.calls.filter(QStringLiteral("receivedCode")).size() - noted, row.noted);
}

const QStringList none;
const QStringList code{kCode};
const QStringList link{kLink};

INSTANTIATE_TEST_SUITE_P(
    Cases, Ingest,
    testing::Values(
        IngestCase{"FreshCodeAnnounced", [](ModelFixture&) {}, [] { return text("a", 10); }, code, 0, code, 1,
                   1, 1, 1},
        // A text message is read to the text limit, as a mail body is fetched: a code within it is
        // found however long the text, one beyond it is not.
        IngestCase{"LongTextMessageReadToTheLimit", [](ModelFixture&) {},
                   [] { return text("a", 10, longText(kTextLimitBytes - 40) + kCodeText); }, code, 0, code, 1,
                   1, 1, 1},
        IngestCase{"TextMessageCutAtTheLimit", [](ModelFixture&) {},
                   [] { return text("a", 10, longText(kTextLimitBytes) + kCodeText); }, none},
        IngestCase{"JustUnderHistoryWindow", [](ModelFixture& f) { f.set(Prefs::Key::historyDays, 7); },
                   [] { return text("a", 604799); }, code, 0, none, 0, 0, 0, 1},
        IngestCase{"AtHistoryWindowDropped", [](ModelFixture& f) { f.set(Prefs::Key::historyDays, 7); },
                   [] { return text("a", 604800); }, none},
        IngestCase{"HistoryDaysZeroCountsAsOneDay",
                   [](ModelFixture& f) { f.set(Prefs::Key::historyDays, 0); },
                   [] { return text("a", 86399); }, code, 0, none, 0, 0, 0, 1},
        IngestCase{"HistoryDaysZeroDropsADayOld", [](ModelFixture& f) { f.set(Prefs::Key::historyDays, 0); },
                   [] { return text("a", 86400); }, none},
        IngestCase{"NegativeHistoryDaysCountsAsOneDay",
                   [](ModelFixture& f) { f.set(Prefs::Key::historyDays, -3); },
                   [] { return text("a", 86400); }, none},
        IngestCase{"DatedAtHistoryClearDropped",
                   [](ModelFixture& f) { f.set(Prefs::Key::historyClearedAt, secondsOf(kStart) - 60); },
                   [] { return text("a", 60); }, none},
        IngestCase{"DatedJustAfterHistoryClearTaken",
                   [](ModelFixture& f) { f.set(Prefs::Key::historyClearedAt, secondsOf(kStart) - 60); },
                   [] { return text("a", 59.999); }, code, 0, code, 1, 1, 1, 1},
        IngestCase{
            "IgnoredSenderInOtherCaseDropped",
            [](ModelFixture& f) { f.set(Prefs::Key::ignoredSenders, QStringList{"alerts@acme.example"}); },
            [] {
                IncomingMessage message = text("a", 10);
                message.senderID = "Alerts@ACME.example";
                return message;
            },
            none},
        IngestCase{"DismissedKeyDropped",
                   [](ModelFixture& f) {
                       f.set(Prefs::Key::dismissedMessages, QStringList{"other", text("a", 10).dismissKey()});
                   },
                   [] { return text("a", 10); }, none},
        IngestCase{"LegacyDismissKeyDropped",
                   [](ModelFixture& f) {
                       const qint64 seconds = kStart.addSecs(-10).toSecsSinceEpoch();
                       f.set(Prefs::Key::dismissedMessages,
                             QStringList{QString("legacy:+15550100|%1").arg(seconds)});
                   },
                   [] { return text("a", 10); }, none},
        IngestCase{"OldFormatDismissKeyMigratedAtStart",
                   [](ModelFixture& f) {
                       const qint64 seconds = kStart.addSecs(-10).toSecsSinceEpoch();
                       f.set(Prefs::Key::dismissedMessages,
                             QStringList{QString("+15550100|Your verification code|%1").arg(seconds)});
                       // start runs after the old-format key is stored, so it is migrated before
                       // the message arrives and then still matches it.
                       f.m().start();
                   },
                   [] { return text("a", 10); }, none},
        IngestCase{"CodelessMailGoesToRecovery", [](ModelFixture&) {}, [] { return codelessMail("r", 10); },
                   none, 1},
        IngestCase{"CodelessMailNotRecordedWithCodesOff",
                   [](ModelFixture& f) { f.set(Prefs::Key::receivedCodes, false); },
                   [] { return codelessMail("r", 10); }, none, 0},
        IngestCase{"CodeTakesMailOutOfRecovery", [](ModelFixture& f) { f.ingest(codelessMail("r", 20)); },
                   [] {
                       IncomingMessage message = codelessMail("r", 20);
                       message.text = kCodeText;
                       return message;
                   },
                   code, 0, code, 1, 1, 1, 1},
        IngestCase{"LinkFoundWhileLinksOffNeitherShownNorRecorded",
                   [](ModelFixture& f) { f.set(Prefs::Key::signInLinks, false); },
                   [] { return mail("m", 10); }, none, 0},
        IngestCase{"LinkFoundWhileLinksOffTakesMailOutOfRecovery",
                   [](ModelFixture& f) {
                       f.ingest(codelessMail("m", 20));
                       f.set(Prefs::Key::signInLinks, false);
                   },
                   [] { return mail("m", 10); }, none, 0},
        IngestCase{"LinkOnlyShownWithCodesOff",
                   [](ModelFixture& f) { f.set(Prefs::Key::receivedCodes, false); },
                   [] { return mail("m", 10); }, link, 0, none, 0, 1, 1, 1},
        IngestCase{"CodeDroppedWithCodesOff",
                   [](ModelFixture& f) { f.set(Prefs::Key::receivedCodes, false); },
                   [] { return text("a", 10); }, none, 0},
        IngestCase{"LinkOnlyAnnouncedButNeverCopiedOrTyped", [](ModelFixture&) {},
                   [] { return mail("m", 10); }, link, 0, none, 0, 1, 1, 1},
        IngestCase{"RedeliveredMessageReplacedInPlaceSilently",
                   [](ModelFixture& f) {
                       f.ingest(text("a", 30, "Your verification code is 111111."));
                       f.ingest(text("b", 20, "Your verification code is 222222."));
                   },
                   [] { return text("a", 30); }, QStringList{"222222", kCode}, 0, none, 0, 0, 0, 1},
        IngestCase{"SameCode599SecondsApartDropped", [](ModelFixture& f) { f.ingest(text("a", 600)); },
                   [] { return text("b", 1); }, code, 0, none, 0, 0, 0, 1},
        IngestCase{"SameCode600SecondsApartShown", [](ModelFixture& f) { f.ingest(text("a", 601)); },
                   [] { return text("b", 1); }, QStringList{kCode, kCode}, 0, code, 1, 1, 1, 1},
        IngestCase{"OtherCodeWithinWindowShown", [](ModelFixture& f) { f.ingest(text("a", 20)); },
                   [] { return text("b", 10, "Your verification code is 777777."); },
                   QStringList{"777777", kCode}, 0, QStringList{"777777"}, 1, 1, 1, 1},
        IngestCase{"SameLinkWithinWindowDropped", [](ModelFixture& f) { f.ingest(mail("a", 100)); },
                   [] { return mail("b", 10); }, link, 0, none, 0, 0, 0, 1},
        IngestCase{"OlderMessagePlacedByDate",
                   [](ModelFixture& f) { f.ingest(text("new", 5, "Your verification code is 111111.")); },
                   [] { return text("old", 100); }, QStringList{"111111", kCode}, 0, code, 1, 1, 1, 1},
        IngestCase{"JustUnder180SecondsAnnounced", [](ModelFixture&) {}, [] { return text("a", 179.999); },
                   code, 0, code, 1, 1, 1, 1},
        IngestCase{"At180SecondsArrivesSilently", [](ModelFixture&) {}, [] { return text("a", 180); }, code,
                   0, none, 0, 0, 0, 1},
        IngestCase{
            "ExpiredOnArrivalNotAnnounced", [](ModelFixture&) {},
            [] { return text("a", 40, "Your verification code is 482913. It expires in 30 seconds."); }, code,
            0, none, 0, 0, 0, 1},
        IngestCase{"LockedShownAndAnnouncedButNotCopiedOrTyped", [](ModelFixture&) {},
                   [] { return text("a", 10); }, code, 0, none, 0, 1, 1, 1, true},
        IngestCase{"QuietSettings",
                   [](ModelFixture& f) {
                       f.set(Prefs::Key::autoCopy, false);
                       f.set(Prefs::Key::showHUD, false);
                       f.set(Prefs::Key::sound, false);
                   },
                   [] { return text("a", 10); }, code, 0, none, 1, 0, 0, 1}),
    TestSupport::CaseName());

TEST_F(ModelFixture, ExpiryPhraseOfTheTableIsUnderstood)
{
    // The expired row relies on the extractor reading the 30-second validity.
    EXPECT_EQ(
        VarnoletCore::CodeExtractor::validity("Your verification code is 482913. It expires in 30 seconds."),
        30.0);
}

TEST_F(ModelFixture, RedeliveryKeepsIdPositionAndUsedMark)
{
    unlock();
    ingest(text("a", 30, "Your verification code is 111111."));
    ingest(text("b", 20, "Your verification code is 222222."));
    // Items run newest first, so index 1 is message "a", the older of the two.
    const CodeItem first = item(1);
    m().copy(first, clock.now());
    ASSERT_TRUE(item(1).used);
    const std::size_t shows = banner.shown.size();

    // Redelivering "a" with the default text updates the code to kCode but must keep the id, the
    // used mark, the position and the silence.
    ingest(text("a", 30));

    ASSERT_EQ(m().items().size(), 2u);
    EXPECT_EQ(item(1).id, first.id);
    EXPECT_TRUE(item(1).used);
    EXPECT_EQ(item(1).code, kCode);
    EXPECT_EQ(banner.shown.size(), shows);
}

TEST_F(ModelFixture, NewItemIsAnnouncedUnderItsOwnId)
{
    unlock();
    ingest(text("a", 10));
    ASSERT_EQ(m().items().size(), 1u);
    ASSERT_EQ(clipboard.copies.size(), 1u);
    EXPECT_EQ(clipboard.copies[0].id, item().id);
    EXPECT_FALSE(item().used) << "an automatic copy does not count as the user's";
    EXPECT_EQ(banner.shown, std::vector<QUuid>{item().id});
}

TEST_F(ModelFixture, ArrivalsReachTheMonitorsHealthRecord)
{
    // The record is seeded before the model is used, so the check is that the delivery updates its
    // lastCode to the message's date.
    monitor.records.emplace("messages", SourceHealth{});
    m();
    monitor.deliver(text("a", 10));
    awaitReadings();
    ASSERT_EQ(m().items().size(), 1u);
    EXPECT_EQ(monitor.records["messages"].lastCode, kStart.addSecs(-10));
}

TEST_F(ModelFixture, TypingIsAllowedOnlyWhileEverythingStillHolds)
{
    // The typer asks just before it types, which may be well after the code arrived.
    set(Prefs::Key::autoType, true);
    unlock();
    ingest(text("a", 10));
    ASSERT_EQ(typer.pending.size(), 1u);
    // The predicate is kept and called again later, as the typer would just before typing.
    const KeyTyperService::Predicate allowed = typer.pending[0].allowed;
    EXPECT_TRUE(allowed());

    const struct {
        const char* name;
        void (*change)(ModelFixture&);
        void (*undo)(ModelFixture&);
    } cases[] = {
        {"NoDisplayToTypeInto", [](ModelFixture& f) { f.typer.isTrusted = false; },
         [](ModelFixture& f) {
             f.typer.isTrusted = true;
         }},
        {"OurOwnWindowInFront", [](ModelFixture& f) { f.desktop.active = true; },
         [](ModelFixture& f) {
             f.desktop.active = false;
         }},
        {"TypingSwitchedOff", [](ModelFixture& f) { f.set(Prefs::Key::autoType, false); },
         [](ModelFixture& f) {
             f.set(Prefs::Key::autoType, true);
         }},
        {"Locked", [](ModelFixture& f) { f.session->lock(); },
         [](ModelFixture& f) {
             f.unlock();
         }},
    };
    // Each case breaks one condition alone and then restores it, so every condition is shown to
    // block typing by itself. Each undo must fully restore the state before the next case runs.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.change(*this);
        EXPECT_FALSE(allowed());
        row.undo(*this);
        EXPECT_TRUE(allowed());
    }
}

} // namespace
} // namespace ModelTest
