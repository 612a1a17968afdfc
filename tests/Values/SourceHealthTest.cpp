/*
 * Tests how SourceHealth folds events into its four optional times and how SourceHealth,
 * SourceStatus and SourceEvent compare. A table of before/event/after triples drives one
 * parameterized test through record(), and the separate tests cover recordCode and the equality
 * operators. Every time comes from at(), and every record is built with health(), so a row states
 * its times in seconds around one fixed instant.
 */
#include "Values/SourceHealth.h"
#include "Values/SourceTexts.h"

#include "CaseNames.h"
#include "SourcePrinters.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

// The times of the table: a fixed moment and seconds around it.
QDateTime at(int seconds)
{
    // Each time is a whole-second offset from one fixed epoch second in UTC, so rows compare exact
    // instants whatever the machine's time zone; at(10) is ten seconds after at(0).
    return QDateTime::fromSecsSinceEpoch(1'718'000'000, Qt::UTC).addSecs(seconds);
}

// Takes the times in the order checked, message, code, retry and the status last so it can default
// to live(), then reorders them into the aggregate, which puts the status first.
SourceHealth health(std::optional<QDateTime> checked, std::optional<QDateTime> message,
                    std::optional<QDateTime> code, std::optional<QDateTime> retry,
                    SourceStatus status = SourceStatus::live())
{
    return SourceHealth{std::move(status), std::move(checked), std::move(message), std::move(code),
                        std::move(retry)};
}

// One row: the record before, the event given to record(), and the whole record expected
// afterwards.
struct RecordCase {
    const char* name;
    SourceHealth before;
    SourceEvent event;
    SourceHealth after;
};

class Record : public testing::TestWithParam<RecordCase> {};

// The whole record is compared, so a change to any field the row did not expect fails the row, not
// only a wrong value in the field the event names.
TEST_P(Record, ChangesExactlyOneField)
{
    SourceHealth record = GetParam().before;
    record.record(GetParam().event);
    EXPECT_EQ(record, GetParam().after);
}

// Shorthand for an absent time, to keep the table rows short.
const auto none = std::nullopt;

// The rules the rows pin down: checked and message times keep the later of old and new, so at(10)
// then checked(at(5)) stays at(10). A retry always replaces, even with an earlier time, and an
// empty retry clears it. No event changes the status or lastCode. The first row expects off()
// because a default record starts with that status and a checked event leaves it alone.
INSTANTIATE_TEST_SUITE_P(
    Rules, Record,
    testing::Values(RecordCase{"CheckedOnFreshRecord", SourceHealth{}, SourceEvent::checked(at(0)),
                               health(at(0), none, none, none, SourceStatus::off())},
                    RecordCase{"EarlierCheckedKeepsLater", health(at(10), none, none, none),
                               SourceEvent::checked(at(5)), health(at(10), none, none, none)},
                    RecordCase{"LaterCheckedReplaces", health(at(10), none, none, none),
                               SourceEvent::checked(at(20)), health(at(20), none, none, none)},
                    RecordCase{"MessageLeavesCheckedAlone", health(at(10), none, none, none),
                               SourceEvent::message(at(3)), health(at(10), at(3), none, none)},
                    RecordCase{"EarlierMessageKeepsLater", health(none, at(10), none, none),
                               SourceEvent::message(at(9)), health(none, at(10), none, none)},
                    RecordCase{"LaterMessageReplaces", health(none, at(10), none, none),
                               SourceEvent::message(at(11)), health(none, at(11), none, none)},
                    RecordCase{"RetrySetsTime", health(none, none, none, none), SourceEvent::retry(at(5)),
                               health(none, none, none, at(5))},
                    RecordCase{"EarlierRetryStillReplaces", health(none, none, none, at(10)),
                               SourceEvent::retry(at(0)), health(none, none, none, at(0))},
                    RecordCase{"EmptyRetryClears", health(none, none, none, at(10)), SourceEvent::retry(none),
                               health(none, none, none, none)},
                    RecordCase{"NoEventTouchesStatusOrCode",
                               health(at(1), at(1), at(7), none,
                                      SourceStatus::failed(SourceTexts::cannotRead("Messages"))),
                               SourceEvent::checked(at(9)),
                               health(at(9), at(1), at(7), none,
                                      SourceStatus::failed(SourceTexts::cannotRead("Messages")))}),
    TestSupport::CaseName());

// recordCode keeps the later date: at(10), then at(4) is ignored, then at(12) replaces it. The
// default status, off(), is untouched.
TEST(SourceHealth, CodeNoticeKeepsTheLaterDate)
{
    SourceHealth record;
    record.recordCode(at(10));
    record.recordCode(at(4));
    EXPECT_EQ(record.lastCode, at(10));
    record.recordCode(at(12));
    EXPECT_EQ(record, health(none, none, at(12), none, SourceStatus::off()));
}

TEST(SourceHealth, RecordsDifferingOnlyInLastCodeAreUnequal)
{
    // lastCode takes part in equality; the second check shows that equal fields compare equal.
    EXPECT_NE(health(at(1), at(1), none, none), health(at(1), at(1), at(1), none));
    EXPECT_EQ(health(at(1), none, none, none), health(at(1), none, none, none));
}

// Every pair of the six values is compared, so only the diagonal may be equal. This separates
// attention with two different texts, and attention from failed with the same text.
TEST(SourceStatus, EqualOnlyForTheSameCaseAndText)
{
    const SourceStatus all[] = {
        SourceStatus::off(),
        SourceStatus::connecting(),
        SourceStatus::live(),
        SourceStatus::attention(SourceTexts::needsSignIn()),
        SourceStatus::attention(SourceTexts::waitingForNetwork()),
        SourceStatus::failed(SourceTexts::needsSignIn()),
    };
    for (size_t i = 0; i < std::size(all); ++i) {
        for (size_t j = 0; j < std::size(all); ++j) {
            EXPECT_EQ(all[i] == all[j], i == j) << i << " vs " << j;
        }
    }
    // The text is compared by content, so a literal with the same characters matches the
    // SourceTexts value.
    EXPECT_EQ(SourceStatus::attention("Needs sign-in"), SourceStatus::attention(SourceTexts::needsSignIn()));
}

TEST(SourceEvent, EqualForTheSameCaseAndTime)
{
    // Equality needs the same case and the same time; two empty retries are equal.
    EXPECT_EQ(SourceEvent::retry(none), SourceEvent::retry(none));
    EXPECT_NE(SourceEvent::retry(none), SourceEvent::retry(at(0)));
    EXPECT_NE(SourceEvent::checked(at(0)), SourceEvent::message(at(0)));
    EXPECT_NE(SourceEvent::checked(at(0)), SourceEvent::checked(at(1)));
    EXPECT_EQ(SourceEvent::message(at(2)), SourceEvent::message(at(2)));
}

} // namespace
