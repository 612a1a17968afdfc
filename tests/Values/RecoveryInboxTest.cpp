/*
 * Tests RecoveryInbox, which keeps copies of recent mails that speak of codes. The rows expect
 * record to accept only mail dated within the last half hour whose kept text has code context for
 * CodeExtractor. The copy has text cut to 16,000 characters, subject cut to 1,000 and no links. At
 * most twenty entries are kept, newest first, and the same dismiss key replaces an entry in place.
 * Each record call prunes stale entries first. The removal methods report removed entry IDs once
 * through onRemove and emit entriesChanged once, and do neither when nothing is removed.
 */
#include "Values/RecoveryInbox.h"

#include "QtPrinters.h"

#include <VarnoletCore/CodeExtractor.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Every mail date is an offset from this fixed instant, and it is also passed as the current time,
// so results never depend on the clock.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1718000000000, Qt::UTC);
const QString kText = "Enter the verification code from the app";

// agoMsecs is subtracted from kNow, so a negative value dates the mail in the future. Each mail
// carries one link, which the inbox's copies are expected to drop.
IncomingMessage mail(const QString& id, qint64 agoMsecs, QString text = kText,
                     std::optional<QString> subject = QString("Sign-in attempt"),
                     QString sender = "alerts@acme.example", QString source = "applemail")
{
    return IncomingMessage{std::move(text),
                           std::move(subject),
                           "Acme",
                           std::move(sender),
                           std::move(source),
                           "Mail",
                           kNow.addMSecs(-agoMsecs),
                           true,
                           {{"https://acme.example/", "Open"}},
                           id};
}

class Inbox : public testing::Test {
protected:
    RecoveryInbox inbox;
    std::vector<QSet<QUuid>> reports;
    void SetUp() override
    {
        // Guards the fixture: if kText stopped counting as code context, every recording test
        // would fail without that being the behaviour under test.
        ASSERT_TRUE(VarnoletCore::CodeExtractor::hasCodeContext(kText.toStdString()));
        // Each removal report is kept separately so tests can check both how many reports arrived
        // and which IDs each held.
        inbox.onRemove = [this](const QSet<QUuid>& ids) {
            reports.push_back(ids);
        };
    }
    QStringList messageIDs() const
    {
        QStringList out;
        for (const auto& entry : inbox.entries()) {
            // Entries without a messageID show up as an empty string.
            out << entry.message.messageID.value_or("");
        }
        return out;
    }
};

TEST_F(Inbox, RecordsOnlyRecentMailsThatSpeakOfCodes)
{
    IncomingMessage chat = mail("chat", 1000);
    chat.isMail = false;
    const struct {
        const char* name;
        IncomingMessage message;
        bool recorded;
    } cases[] = {
        {"RecentMail", mail("m", 1000), true},
        {"JustUnderHalfAnHour", mail("m", 1799900), true},
        {"ExactlyNow", mail("m", 0), true},
        {"Chat", chat, false},
        {"HalfAnHourOld", mail("m", 1800000), false},
        {"Older", mail("m", 86400000), false},
        {"DatedInTheFuture", mail("m", -1), false},
        {"NoCodeKeywords", mail("m", 1000, "Lunch on Friday?", QString("Hi")), false},
        // The keyword lies past the 16,000 characters that are kept.
        {"KeywordOnlyInTheCutOff", mail("m", 1000, QString(16000, 'x') + " verification code", std::nullopt),
         false},
    };
    // Each row gets a fresh inbox so acceptance is judged alone, apart from the stale entry seeded
    // below.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecoveryInbox fresh;
        QSet<QUuid> removed;
        fresh.onRemove = [&](const QSet<QUuid>& ids) {
            removed = ids;
        };
        // A stale entry, pruned by every call whether it records or not.
        fresh.record(mail("stale", 1800000), kNow.addSecs(-1800));
        // The stale mail is zero seconds old when recorded, so it is accepted. At kNow it is
        // exactly 1800000 ms old and must be pruned.
        ASSERT_EQ(fresh.entries().size(), 1u);
        const QUuid stale = fresh.entries()[0].id;

        // The boundaries show an age of 1799900 ms is kept, exactly 1800000 ms is refused, and one
        // millisecond in the future is refused. The cut-off row shows code context is judged on
        // the cut text, not the original.
        fresh.record(row.message, kNow);
        EXPECT_EQ(fresh.entries().size(), row.recorded ? 1u : 0u);
        EXPECT_EQ(removed, QSet<QUuid>{stale});
    }
}

TEST_F(Inbox, PrunedOnceHalfAnHourOld)
{
    inbox.record(mail("m", 1799900), kNow);
    ASSERT_EQ(inbox.entries().size(), 1u);
    // At kNow+99 the entry is 1799999 ms old and stays; at kNow+100 it reaches exactly half an
    // hour and is removed with a single report.
    inbox.prune(kNow.addMSecs(99));
    EXPECT_EQ(inbox.entries().size(), 1u);
    EXPECT_TRUE(reports.empty());
    inbox.prune(kNow.addMSecs(100));
    EXPECT_TRUE(inbox.entries().empty());
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Inbox, CopiesAreCutInCharacters)
{
    const QString accent = QString::fromUtf8("e\xCC\x81"); // one character, two code points
    const struct {
        const char* name;
        QString text;
        std::optional<QString> subject;
        qsizetype textLength;    // characters kept
        qsizetype subjectLength; // -1: absent
        bool truncated;
    } cases[] = {
        {"TextOverLimit", kText + QString(16001 - kText.size(), 'x'), std::nullopt, 16000, -1, true},
        {"TextAtLimit", kText + QString(16000 - kText.size(), 'x'), std::nullopt, 16000, -1, false},
        {"SubjectAtLimit", kText, QString(1000, 's'), kText.size(), 1000, false},
        {"SubjectOverLimit", kText, QString(1001, 's'), kText.size(), 1000, true},
        {"EmptySubject", kText, QString(""), kText.size(), 0, false},
        {"ClustersCounted", kText + QString(accent).repeated(16001 - kText.size()), std::nullopt, 16000, -1,
         true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecoveryInbox fresh;
        const IncomingMessage message = mail("m", 1000, row.text, row.subject);
        fresh.record(message, kNow);
        ASSERT_EQ(fresh.entries().size(), 1u);
        const auto& entry = fresh.entries()[0];
        EXPECT_EQ(entry.truncated, row.truncated);
        // The accent rows repeat a two-unit cluster. Keeping 16000 characters therefore means
        // kText.size() + (16000 - kText.size()) * 2 UTF-16 units, which shows the limit counts
        // characters rather than code units.
        const qsizetype unitsPerChar = row.text.endsWith(accent) ? 2 : 1;
        EXPECT_EQ(entry.message.text,
                  row.text.left(kText.size() + (row.textLength - kText.size()) * unitsPerChar));
        if (row.subjectLength < 0) {
            EXPECT_FALSE(entry.message.subject.has_value());
        } else {
            // A present empty subject stays present and empty rather than becoming absent.
            EXPECT_EQ(entry.message.subject, row.subject->left(row.subjectLength));
        }
        EXPECT_TRUE(entry.message.links.empty());
        // The copy must keep the original's dismiss key and sender so removeMessageKey and
        // removeSender still find it.
        EXPECT_EQ(entry.message.dismissKey(), message.dismissKey());
        EXPECT_EQ(entry.message.senderID, message.senderID);
    }
}

TEST_F(Inbox, SameMailReplacesItsEntryWithoutReporting)
{
    inbox.record(mail("m", 5000, kText + " (first)"), kNow);
    inbox.record(mail("other", 3000), kNow);
    const QUuid first = inbox.entries()[1].id;
    // The repeat mail, now 4000 ms old, is still older than "other", so it keeps second place. It
    // keeps its entry ID, takes the new text and produces no report.
    inbox.record(mail("m", 4000, kText + " (again)"), kNow);
    ASSERT_EQ(inbox.entries().size(), 2u);
    EXPECT_EQ(messageIDs(), (QStringList{"other", "m"}));
    EXPECT_EQ(inbox.entries()[1].id, first);
    EXPECT_EQ(inbox.entries()[1].message.text, kText + " (again)");
    EXPECT_TRUE(reports.empty());
}

TEST_F(Inbox, KeepsTheTwentyNewest)
{
    for (int i = 0; i < 20; ++i) {
        // Mail i is (i+1) seconds old, so mail "19" is the oldest and sits last.
        inbox.record(mail(QString::number(i), 1000 + i * 1000), kNow);
    }
    ASSERT_EQ(inbox.entries().size(), 20u);
    ASSERT_TRUE(reports.empty());
    const QUuid oldest = inbox.entries().back().id;
    EXPECT_EQ(inbox.entries().back().message.messageID, QString("19"));

    inbox.record(mail("newest", 0), kNow);
    EXPECT_EQ(inbox.entries().size(), 20u);
    EXPECT_EQ(inbox.entries().front().message.messageID, QString("newest"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], QSet<QUuid>{oldest});

    const QStringList before = messageIDs();
    // At 1000 s old this mail would rank past twentieth. The visible list stays the same, yet one
    // report carries an ID that is not among the entries, the new copy being discarded at once.
    inbox.record(mail("ancient", 1000000), kNow);
    EXPECT_EQ(messageIDs(), before);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].size(), 1);
    for (const auto& entry : inbox.entries()) {
        EXPECT_FALSE(reports[1].contains(entry.id));
    }
}

TEST_F(Inbox, EqualDatesKeepTheirOrder)
{
    inbox.record(mail("a", 2000), kNow);
    inbox.record(mail("b", 1000), kNow);
    inbox.record(mail("c", 2000), kNow);
    // b is newest. a and c share a date and keep the order they were recorded in.
    EXPECT_EQ(messageIDs(), (QStringList{"b", "a", "c"}));
}

TEST_F(Inbox, Removals)
{
    // removeAll and reports.clear reset each row to the same three entries with no pending
    // reports. Entry "2" differs from the others in both sender and source.
    const auto fill = [&] {
        inbox.removeAll();
        inbox.record(mail("1", 1000, kText, QString("s"), "Alerts@Acme.example", "applemail"), kNow);
        inbox.record(mail("2", 2000, kText, QString("s"), "other@shop.example",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                     kNow);
        inbox.record(mail("3", 3000, kText, QString("s"), "alerts@acme.example", "applemail"), kNow);
        reports.clear();
    };
    const struct {
        const char* name;
        std::function<void()> remove;
        QStringList left;
    } cases[] = {
        {"SenderIgnoringCase", [&] { inbox.removeSender("ALERTS@acme.EXAMPLE"); }, {"2"}},
        {"RetainSources", [&] { inbox.retainSources({"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}); }, {"2"}},
        {"RetainNothing", [&] { inbox.retainSources({}); }, {}},
        {"MessageKey", [&] { inbox.removeMessageKey(mail("3", 0).dismissKey()); }, {"1", "2"}},
        {"All", [&] { inbox.removeAll(); }, {}},
        {"NoMatch", [&] { inbox.removeSender("nobody@example.com"); }, {"1", "2", "3"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fill();
        // The spy is created after fill so it counts only the emissions of the removal under test.
        QSignalSpy changed(&inbox, &RecoveryInbox::entriesChanged);
        QSet<QUuid> expected;
        for (const auto& entry : inbox.entries()) {
            if (!row.left.contains(*entry.message.messageID)) {
                expected.insert(entry.id);
            }
        }
        row.remove();
        EXPECT_EQ(messageIDs(), row.left);
        // A removal that matches nothing must neither report nor emit. Otherwise exactly one
        // report carries every removed ID, along with one signal.
        if (expected.isEmpty()) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(changed.count(), 0);
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0], expected);
            EXPECT_EQ(changed.count(), 1);
        }
    }
}

} // namespace
