/*
 * Checks the text that CodeItem derives from its times and sender against tables of expected
 * strings. Every item is built relative to one fixed UTC instant, kNow, so the results do not
 * depend on the clock. Each table row prints its input when it fails. The time-of-day test
 * switches the process-wide default locale and puts the saved one back afterwards.
 */
#include "Model/CodeItem.h"

#include "QtPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1718000000000, Qt::UTC);

// Both offsets are milliseconds from kNow; a negative received offset means the code arrived that
// long before kNow.
CodeItem itemAt(qint64 receivedMsecs, qint64 expiresMsecs)
{
    CodeItem item;
    item.received = kNow.addMSecs(receivedMsecs);
    item.expires = kNow.addMSecs(expiresMsecs);
    return item;
}

// Traced from the rows: 1001 ms left shows 0:02 and 200 ms shows 0:01, while zero and anything
// negative show 0:00. From 3599001 ms, just past 59:59, the text switches to whole hours, and
// 7199000 ms still reads 1 h.
TEST(CodeItemRemaining, RoundsUpToWholeSeconds)
{
    const struct {
        qint64 leftMsecs;
        const char* text;
    } cases[] = {
        {200, "0:01"},    {0, "0:00"},      {-1, "0:00"},     {-90000, "0:00"},  {1000, "0:01"},
        {1001, "0:02"},   {59001, "1:00"},  {60000, "1:00"},  {600000, "10:00"}, {3599000, "59:59"},
        {3599001, "1 h"}, {3600000, "1 h"}, {7199000, "1 h"}, {7200000, "2 h"},  {36000000 * 10, "100 h"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(itemAt(0, row.leftMsecs).remaining(kNow), QString(row.text)) << row.leftMsecs << " ms";
    }
}

// Anything under a minute reads "now", and so does a receipt time in the future (a negative ago).
// Minutes are cut down, not rounded: 119999 ms is "1 min".
TEST(CodeItemAge, NowMinutesThenTimeOfDay)
{
    const struct {
        qint64 agoMsecs;
        const char* text;
    } cases[] = {
        {0, "now"},        {59900, "now"},    {-5000, "now"},      {-7200000, "now"},   {60000, "1 min"},
        {119999, "1 min"}, {120000, "2 min"}, {3599000, "59 min"}, {3599999, "59 min"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(itemAt(-row.agoMsecs, 0).age(kNow), QString(row.text)) << row.agoMsecs << " ms";
    }
}

TEST(CodeItemAge, FromAnHourOnShowsTheLocalTimeOfDay)
{
    // Kept so that the default can be put back, since EXPECT_EQ never leaves the test early.
    const QLocale saved;
    const struct {
        QLocale locale;
        const char* format;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "h:mm AP"},
        {QLocale(QLocale::German, QLocale::Germany), "HH:mm"},
    };
    for (const auto& row : cases) {
        QLocale::setDefault(row.locale);
        for (const qint64 ago : {3600000LL, 5 * 3600000LL + 17 * 60000LL}) {
            const CodeItem item = itemAt(-ago, 0);
            // The expected text goes through the same toLocalTime conversion, so the test holds in
            // any time zone.
            const QString expected = row.locale.toString(item.received.toLocalTime().time(), row.format);
            EXPECT_EQ(item.age(kNow), expected) << row.format;
        }
    }
    QLocale::setDefault(saved);
}

// Per the rows, a phone number and "acme" (which differs from the service only in case) are added
// after a middle dot, but an empty sender, an email address and the exact service name are not.
TEST(CodeItemOrigination, AddsTheSenderOnlyWhenItTellsSomething)
{
    const struct {
        const char* sender;
        const char* service;
        const char* text;
    } cases[] = {
        {"+15551234", "Acme", "Messages \u00B7 +15551234"},
        {"Acme", "Acme", "Messages"},
        {"", "Acme", "Messages"},
        {"no-reply@acme.example", "Acme", "Messages"},
        {"acme", "Acme", "Messages \u00B7 acme"},
    };
    for (const auto& row : cases) {
        CodeItem item;
        item.sourceLabel = "Messages";
        item.sender = QString::fromUtf8(row.sender);
        item.service = QString::fromUtf8(row.service);
        EXPECT_EQ(item.origination(), QString::fromUtf8(row.text)) << row.sender;
    }
}

// Milliseconds are cut toward zero: 1718000000999 gives 1718000000 and -1500 gives -1. Lowercasing
// also covers non-ASCII text, so É becomes é.
TEST(CodeItemLegacyKey, LowercasedSenderAndWholeSeconds)
{
    const struct {
        const char* sender;
        qint64 receivedMsecs;
        const char* key;
    } cases[] = {
        {"Bob@Example.COM", 1718000000999, "legacy:bob@example.com|1718000000"},
        {"\xC3\x89MILE", 1000, "legacy:\xC3\xA9mile|1"},
        {"", 0, "legacy:|0"},
        {"x", -1500, "legacy:x|-1"},
    };
    for (const auto& row : cases) {
        CodeItem item;
        item.sender = QString::fromUtf8(row.sender);
        item.received = QDateTime::fromMSecsSinceEpoch(row.receivedMsecs, Qt::UTC);
        EXPECT_EQ(item.legacyDismissKey(), QString::fromUtf8(row.key)) << row.sender;
    }
}

} // namespace
