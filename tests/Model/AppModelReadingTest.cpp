// The reading of messages off the main thread: the interface keeps running while heavy mail is read,
// results land in the order the messages arrived, and what changes while a reading runs applies to
// its result as it would to an item already listed.

#include "AppModelFixture.h"

#include "CaseNames.h"
#include "LongTexts.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <iostream>

namespace ModelTest {
namespace {

using TestSupport::PrintTo;

// Mails of the fetch limit's size in the shapes that drive the extractor's searches into their time
// limits, each with a sign-in link, so that every one of them is noted with the monitor when it
// lands, from a source of its own.
IncomingMessage hostileMail(int index)
{
    using LongTexts::repeated;
    constexpr size_t size = LongTexts::kFetchLimit;
    static const std::vector<std::string> shapes = {
        repeated(size, "Your code is 123456 ", "a@"),
        repeated(size, "Your code is 123456 ", "k"),
        repeated(size, "", "code: 48213 x "),
        repeated(size, "", "code is abc-def-ghi-jkl "),
        repeated(size - 9, "Your login code:", "\n") + "ABCD-1234",
    };
    IncomingMessage message = mail(QStringLiteral("hostile-%1").arg(index), 60 - index,
                                   QString::fromStdString(shapes[size_t(index) % shapes.size()]),
                                   kLink + QStringLiteral("&n=%1").arg(index));
    message.sourceKey = QStringLiteral("mail-%1").arg(index, 2, 10, QLatin1Char('0'));
    return message;
}

TEST_F(ModelFixture, HeavyMailIsReadWhileTheMainThreadRuns)
{
    // Equal codes within the duplicate window make one item, so the monitor's record of arrivals,
    // noted for every mail with a code or a link as it lands, tells the order.
    constexpr int count = 20;
    m();
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticksWhileReading = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (m().isReading()) {
            ++ticksWhileReading;
            longestGap = std::max(longestGap, sinceTick.elapsed());
        }
        sinceTick.restart();
    });

    std::vector<IncomingMessage> mails;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        mails.push_back(hostileMail(i));
        expected << QStringLiteral("receivedCode mail-%1").arg(i, 2, 10, QLatin1Char('0'));
    }

    // Queued before the mails are handed over, so before anything the readings post back: it is
    // delivered while they run, unless the main thread does the reading itself.
    bool ranWhileReading = false;
    QTimer::singleShot(0, [&] { ranWhileReading = m().isReading(); });

    QElapsedTimer reading;
    reading.start();
    timer.start();
    sinceTick.start();
    for (const IncomingMessage& message : mails) {
        m().ingest(message);
    }
    EXPECT_TRUE(m().isReading());
    awaitReadings();
    const qint64 total = reading.elapsed();
    timer.stop();

    EXPECT_TRUE(ranWhileReading) << "the main thread was held for the whole reading";
    EXPECT_EQ(monitor.calls.filter(QStringLiteral("receivedCode")), expected);
    std::cout << "[ measured ] " << count << " hostile mails read in " << total << " ms; "
              << ticksWhileReading << " ticks meanwhile, longest main-thread gap " << longestGap << " ms\n";
}

// Something done on the main thread after a message was handed to ingest and before its reading
// returned (nothing lands until the event loop runs), and what the message then gives.
struct DuringCase {
    const char* name;
    IncomingMessage (*message)();
    void (*before)(ModelFixture&);
    void (*during)(ModelFixture&);
    QStringList shown; // codes, or links of link-only items
    std::size_t copies = 0;
    std::size_t recovery = 0;
};

class DuringAReading : public ModelFixture, public testing::WithParamInterface<DuringCase> {};

TEST_P(DuringAReading, AppliesAsToAListedItem)
{
    const DuringCase& row = GetParam();
    set(Prefs::Key::autoCopy, true);
    unlock();
    row.before(*this);
    const std::size_t copies = clipboard.copies.size();
    m().ingest(row.message());
    ASSERT_TRUE(m().isReading());
    row.during(*this);
    awaitReadings();

    QStringList shown;
    for (const CodeItem& item : m().items()) {
        shown << (item.code.isEmpty() && item.link ? QString::fromStdString(item.link->string()) : item.code);
    }
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(clipboard.copies.size() - copies, row.copies);
    EXPECT_EQ(m().recovery().entries().size(), row.recovery);
}

IncomingMessage codeText()
{
    return text("a", 10);
}

// Dated after the moment of a clear that happens while it is read.
IncomingMessage codeTextFromTheFuture()
{
    return text("future", -5);
}

IncomingMessage linkMail()
{
    return mail("l", 10);
}

IncomingMessage recoveryMail()
{
    return codelessMail("r", 10);
}

void nothing(ModelFixture&) {}

INSTANTIATE_TEST_SUITE_P(
    Model, DuringAReading,
    testing::Values(
        DuringCase{"NothingHappens", codeText, nothing, nothing, {kCode}, 1},
        DuringCase{"LockStopsTheCopyOnArrival",
                   codeText,
                   nothing,
                   [](ModelFixture& f) { f.session->lock(); },
                   {kCode},
                   0},
        DuringCase{"UnlockDoesNotCopyWhatArrivedLocked",
                   codeText,
                   [](ModelFixture& f) { f.session->lock(); },
                   [](ModelFixture& f) { f.unlock(); },
                   {kCode},
                   0},
        DuringCase{
            "ClearDropsTheMessage", codeText, nothing, [](ModelFixture& f) { f.m().clearHistory(); }, {}},
        DuringCase{"ClearDropsAMessageDatedAfterIt",
                   codeTextFromTheFuture,
                   nothing,
                   [](ModelFixture& f) { f.m().clearHistory(); },
                   {}},
        DuringCase{"ClearDropsTheRecoveryMail",
                   recoveryMail,
                   nothing,
                   [](ModelFixture& f) { f.m().clearHistory(); },
                   {},
                   0,
                   0},
        DuringCase{"CodesSwitchedOffDropTheCode",
                   codeText,
                   nothing,
                   [](ModelFixture& f) { f.m().setMonitoring(Prefs::Key::receivedCodes, false); },
                   {}},
        DuringCase{"CodesSwitchedOffKeepNoRecoveryMail",
                   recoveryMail,
                   nothing,
                   [](ModelFixture& f) { f.m().setMonitoring(Prefs::Key::receivedCodes, false); },
                   {},
                   0,
                   0},
        DuringCase{"CodesSwitchedOnTakeTheCode",
                   codeText,
                   [](ModelFixture& f) { f.set(Prefs::Key::receivedCodes, false); },
                   [](ModelFixture& f) { f.m().setMonitoring(Prefs::Key::receivedCodes, true); },
                   {kCode},
                   1},
        DuringCase{"LinksSwitchedOffDropTheLink",
                   linkMail,
                   nothing,
                   [](ModelFixture& f) { f.m().setMonitoring(Prefs::Key::signInLinks, false); },
                   {}},
        DuringCase{"IgnoredSenderIsDropped",
                   codeText,
                   nothing,
                   [](ModelFixture& f) {
                       CodeItem from;
                       from.sender = QStringLiteral("+15550100");
                       f.m().ignoreSender(from);
                   },
                   {}}),
    TestSupport::CaseName());

// Readings that finish out of order still land in the order their messages arrived: a heavy mail
// first, then short texts that are read sooner.
TEST_F(ModelFixture, AShortReadingWaitsForAnEarlierHeavyOne)
{
    m().ingest(hostileMail(0));
    for (int i = 0; i < 3; ++i) {
        IncomingMessage message =
            text(QStringLiteral("t%1").arg(i), 30 - i, QStringLiteral("Your code is 40000%1.").arg(i));
        message.sourceKey = QStringLiteral("text-%1").arg(i);
        m().ingest(message);
    }
    awaitReadings();
    EXPECT_EQ(monitor.calls.filter(QStringLiteral("receivedCode")),
              (QStringList{"receivedCode mail-00", "receivedCode text-0", "receivedCode text-1",
                           "receivedCode text-2"}));
}

} // namespace
} // namespace ModelTest
