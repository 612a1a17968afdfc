#include "Messages/MessagesStore.h"
#include "Messages/LocalWatcher.h"

#include "Async.h"
#include "CaseNames.h"
#include "ManualClock.h"
#include "NonRegularFiles.h"
#include "SQLiteFile.h"
#include "SourceRecorder.h"
#include "SourceSchemas.h"
#include "TempHome.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

using namespace std::chrono_literals;
using TestSupport::spinUntil;

// 2001-01-01 00:00:00 UTC, the database's reference date.
const QDateTime reference = QDateTime::fromSecsSinceEpoch(978'307'200, Qt::UTC);

qint64 nanos(const QDateTime& date)
{
    return (date.toMSecsSinceEpoch() - reference.toMSecsSinceEpoch()) * 1'000'000;
}

// An attributed string archived as a typed stream, the way newer rows keep their text.
QByteArray typedStream(const QByteArray& text)
{
    static const char head[] =
        "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSAttributedString\x00"
        "\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01+";
    static const char tail[] = "\x86\x84\x02iI\x01\x05\x92";
    return QByteArray(head, sizeof head - 1) + char(text.size()) + text + QByteArray(tail, sizeof tail - 1);
}

// The Messages database with the tables and columns the store reads, in a temporary home folder.
class MessagesDatabase : public testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<SQLiteFile>(MessagesStore::dbPath());
        db->exec(TestSupport::messagesSchema);
        db->exec("INSERT INTO handle (id) VALUES ('+15551234567'), ('codes@example.com');");
    }

    qint64 insert(QVariant text, qint64 date, qint64 handle = 1, bool fromMe = false, QVariant body = {})
    {
        db->exec("INSERT INTO message (text, attributedBody, date, handle_id, is_from_me) VALUES (?1, ?2, "
                 "?3, ?4, ?5)",
                 {text, body, date, handle, qint64(fromMe)});
        return sqlite3_last_insert_rowid(db->db());
    }

    // Rows dated one minute apart, starting at `start`.
    void insertMany(int count, const QDateTime& start)
    {
        db->exec("BEGIN");
        for (int i = 0; i < count; ++i) {
            insert(QString("Code %1").arg(100000 + i), nanos(start.addSecs(60 * i)));
        }
        db->exec("COMMIT");
    }

    TempHome home;
    std::unique_ptr<SQLiteFile> db;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'718'000'000, Qt::UTC);
};

TEST_F(MessagesDatabase, OpenPlacesTheCursorAfterTheLastRowBeforeTheWindow)
{
    insertMany(5, now.addSecs(-300)); // rows 1-5, one a minute up to a minute before now
    MessagesStore store;
    ASSERT_EQ(store.open(now.addSecs(-150)), std::nullopt);
    EXPECT_EQ(store.position(), 3);
    EXPECT_EQ(messageIDs(store.newMessages()), (QStringList{"4", "5"}));

    ASSERT_EQ(store.open(now.addDays(-30)), std::nullopt);
    EXPECT_EQ(store.position(), 0) << "a window before every message reads from the oldest row";
    EXPECT_EQ(messageIDs(store.newMessages()), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(store.newMessages().empty());
}

TEST_F(MessagesDatabase, ReadsIncomingRowsAndTheirFields)
{
    const qint64 typed = insert(QVariant(), nanos(now), 2, false, typedStream("Your code is 482913"));
    const qint64 own = insert("My own reply 111111", nanos(now), 1, true);
    const qint64 empty = insert("", nanos(now), 1, false, QByteArray("no archive here"));
    const qint64 plain = insert("G-123456 is your code", 740'000'000, 0); // seconds, no handle
    const qint64 emptyBody = insert(QVariant(), nanos(now), 1, false, typedStream(""));

    MessagesStore store;
    ASSERT_EQ(store.open(now.addDays(-365 * 30)), std::nullopt);
    const auto messages = store.newMessages();
    EXPECT_EQ(store.position(), emptyBody) << "skipped rows move the cursor too";
    ASSERT_EQ(messageIDs(messages), (QStringList{QString::number(typed), QString::number(plain)}));
    (void)own;
    (void)empty;

    const IncomingMessage& first = messages[0];
    EXPECT_EQ(first.text, "Your code is 482913");
    EXPECT_EQ(first.subject, std::nullopt);
    EXPECT_EQ(first.senderName, "");
    EXPECT_EQ(first.senderID, "codes@example.com");
    EXPECT_EQ(first.sourceKey, "messages");
    EXPECT_EQ(first.sourceLabel, "Messages");
    EXPECT_EQ(first.date, now);
    EXPECT_FALSE(first.isMail);
    EXPECT_TRUE(first.links.empty());
    EXPECT_EQ(first.dismissKey(), "message:messages|" + QString::number(typed));

    EXPECT_EQ(messages[1].text, "G-123456 is your code");
    EXPECT_EQ(messages[1].senderID, "") << "a sender without a handle row";
    EXPECT_EQ(messages[1].date, reference.addSecs(740'000'000));
}

TEST(MessagesStoreDates, SecondsOrNanosecondsSince2001)
{
    struct Case {
        qint64 stored;
        QDateTime date;
    } cases[] = {
        {0, reference},
        {1'000'000'000'000, reference.addSecs(1'000'000'000'000)}, // still seconds
        {1'000'000'000'001, reference.addSecs(1'000)},             // nanoseconds from here on
        {740'000'000'123'456'789, reference.addMSecs(740'000'000'123)},
        {-86'400, reference.addDays(-1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessagesStore::date(c.stored), c.date) << c.stored;
    }
    EXPECT_EQ(MessagesStore::nanoseconds(reference.addSecs(2)), 2'000'000'000);
    // Far outside the range: held at its end instead of wrapping into the future or the past.
    EXPECT_EQ(MessagesStore::nanoseconds(reference.addYears(-400)), std::numeric_limits<qint64>::min());
    EXPECT_TRUE(MessagesStore::date(std::numeric_limits<qint64>::min()).isValid());
}

TEST_F(MessagesDatabase, WorksOffABacklogInStepsOfTwoHundred)
{
    insertMany(450, now.addDays(-1));
    MessagesStore store;
    ASSERT_EQ(store.open(now.addDays(-2)), std::nullopt);
    const auto a = store.newMessages(), b = store.newMessages(), c = store.newMessages();
    EXPECT_EQ(a.size(), 200u);
    EXPECT_EQ(b.size(), 200u);
    EXPECT_EQ(c.size(), 50u);
    EXPECT_EQ(a.front().messageID, "1");
    EXPECT_EQ(b.front().messageID, "201");
    EXPECT_EQ(c.back().messageID, "450");
    EXPECT_TRUE(store.newMessages().empty());
}

// Sets a file's modification time an hour back, as if it had last been written then.
void leaveAlone(const QString& path)
{
    if (!QFile::exists(path)) {
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
}

// A read that finds the files as the previous one left them runs no query. A writer holding the
// database locked shows whether it did: a query would fail.
TEST_F(MessagesDatabase, SkipsTheQueryOnlyWhileNothingCanHaveBeenWritten)
{
    const struct {
        const char* name;
        int rows;     // waiting before the first read
        bool settled; // the files were last written an hour before the first read
        bool queries; // the second read
    } cases[] = {
        {"files settled, table read to its end", 3, true, false},
        {"files written less than a second ago", 3, false, true},
        {"a full read of two hundred rows: more may wait", 250, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        db->exec("DELETE FROM message");
        insertMany(row.rows, now.addDays(-1));
        if (row.settled) {
            leaveAlone(MessagesStore::dbPath());
        }
        MessagesStore store;
        ASSERT_EQ(store.open(now.addDays(-2)), std::nullopt);
        EXPECT_EQ(store.newMessages().size(), size_t(std::min(row.rows, 200)));
        SQLiteFile writer(MessagesStore::dbPath());
        writer.exec("BEGIN EXCLUSIVE");
        if (row.queries) {
            EXPECT_THROW(store.newMessages(), SQLiteReader::Failure);
        } else {
            EXPECT_TRUE(store.newMessages().empty());
        }
        writer.exec("ROLLBACK");
    }
}

// After a read that skipped its query, a write is read at once, in either journal mode.
TEST_F(MessagesDatabase, ReadsWhatIsWrittenAfterSkippedReads)
{
    const struct {
        const char* name;
        const char* mode;
    } cases[] = {
        {"rollback journal", "PRAGMA journal_mode=DELETE"},
        {"write-ahead log", "PRAGMA journal_mode=WAL"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        db->exec(row.mode);
        db->exec("DELETE FROM message");
        insert("Code 111111", nanos(now));
        leaveAlone(MessagesStore::dbPath());
        leaveAlone(MessagesStore::dbPath() + "-wal");
        MessagesStore store;
        ASSERT_EQ(store.open(now.addDays(-1)), std::nullopt);
        ASSERT_EQ(store.newMessages().size(), 1u);
        ASSERT_TRUE(store.newMessages().empty());
        const qint64 id = insert("Code 222222", nanos(now.addSecs(1)));
        const auto messages = store.newMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].messageID, QString::number(id));
    }
}

// A `message` with the columns the store reads, as a view over a recursive query that never ends.
constexpr const char* endlessMessageView =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
    "CREATE VIEW message (ROWID, guid, text, attributedBody, date, handle_id, is_from_me) AS"
    " WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n, '', 'x', NULL, n, 0, 0 FROM "
    "r;";

// A `message` that is a table, with a date column that costs a dozen milliseconds a row and lies
// after every window: the open query reads all thousand rows, about fifteen seconds of work. (Added
// after the rows, so that writing them costs nothing.)
constexpr const char* costlyMessageTable =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL);"
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, attributedBody "
    "BLOB,"
    " size INTEGER, handle_id INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0);"
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000)"
    " INSERT INTO message (text, size) SELECT 'Your code is 123456', 1000000 FROM r;"
    "ALTER TABLE message ADD COLUMN date INTEGER GENERATED ALWAYS AS"
    " (9000000000000000000 + length(replace(hex(zeroblob(size)), '0', '00')));";

constexpr std::chrono::milliseconds shortBudget{200};

// Every way of not getting at the database is "Can't open the database", as status attention.
struct OpenCase {
    const char* name;
    void (*prepare)(const QString& path);
};

class MessagesOpenProblem : public testing::TestWithParam<OpenCase> {};

TEST_P(MessagesOpenProblem, IsCantOpenTheDatabase)
{
    TempHome home;
    const QString path = MessagesStore::dbPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    GetParam().prepare(path);
    MessagesStore store;
    EXPECT_EQ(store.open(QDateTime::currentDateTimeUtc()), "Can't open the database");
    EXPECT_TRUE(store.newMessages().empty()) << "a store that did not open reads nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessagesOpenProblem,
    testing::Values(
        OpenCase{"Missing",
                 [](const QString&) {
                 }},
        OpenCase{"Directory",
                 [](const QString& path) {
                     QDir().mkpath(path);
                 }},
        // SQLite's own open would wait for a writer of the FIFO for ever; the others are no files
        // either.
        OpenCase{"Fifo",
                 [](const QString& path) {
                     ASSERT_TRUE(TestSupport::makeFifo(path));
                 }},
        OpenCase{"Socket",
                 [](const QString& path) {
                     ASSERT_TRUE(TestSupport::makeSocket(path));
                 }},
        OpenCase{"LinkToADevice",
                 [](const QString& path) {
                     ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
                 }},
        // A database in WAL mode whose log beside it is a FIFO: SQLite opens the log at the first read.
        OpenCase{"WriteAheadLogIsAFifo",
                 [](const QString& path) {
                     SQLiteFile(path).exec(QStringLiteral("PRAGMA journal_mode=WAL;") +
                                           TestSupport::messagesSchema);
                     ASSERT_TRUE(TestSupport::makeFifo(path + "-wal"));
                 }},
        OpenCase{"NotADatabase",
                 [](const QString& path) {
                     QFile file(path);
                     ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                     file.write("This is not an SQLite file, only text that looks long enough.\n");
                 }},
        OpenCase{"NoDateColumn",
                 [](const QString& path) {
                     SQLiteFile(path).exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT)");
                 }},
        OpenCase{"NoMessageTable",
                 [](const QString& path) {
                     SQLiteFile(path).exec("CREATE TABLE other (x)");
                 }},
        // Read, the view would never end: it is not opened at all.
        OpenCase{"MessageIsAViewOverAnEndlessQuery",
                 [](const QString& path) {
                     SQLiteFile(path).exec(endlessMessageView);
                 }},
        OpenCase{"HandleIsAView",
                 [](const QString& path) {
                     SQLiteFile(path).exec(
                         "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, date INTEGER);"
                         "CREATE VIEW handle (ROWID, id) AS SELECT 1, 'x'");
                 }}),
    TestSupport::CaseName());

TEST_F(MessagesDatabase, UnreadableFileIsCantOpenTheDatabase)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    insert("Code 123456", nanos(now));
    db.reset();
    ASSERT_TRUE(TestSupport::restrict(home.path(), MessagesStore::dbPath(), 0));
    EXPECT_EXIT(
        {
            if (!TestSupport::dropRoot()) {
                _exit(2);
            }
            MessagesStore store;
            _exit(store.open(now.addDays(-1)) == "Can't open the database" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The columns the read needs beyond those of the open: the open succeeds, every read fails.
TEST_F(MessagesDatabase, MissingColumnFailsTheRead)
{
    db->exec("ALTER TABLE message DROP COLUMN attributedBody");
    db->exec("INSERT INTO message (text, date) VALUES ('Code 123456', 0)");
    MessagesStore store;
    ASSERT_EQ(store.open(now.addDays(-1)), std::nullopt);
    EXPECT_THROW(store.newMessages(), SQLiteReader::Failure);
}

// A database that its writer holds locked is a passing read failure, never the access problem.
TEST_F(MessagesDatabase, LockedDatabaseThrowsInOpenAndRead)
{
    insert("Code 123456", nanos(now));
    MessagesStore store;
    ASSERT_EQ(store.open(now.addDays(-1)), std::nullopt);
    SQLiteFile writer(MessagesStore::dbPath());
    writer.exec("BEGIN EXCLUSIVE; INSERT INTO message (text, date) VALUES ('Code 654321', 1);");
    EXPECT_THROW(store.newMessages(), SQLiteReader::Failure);
    MessagesStore other;
    EXPECT_THROW(other.open(now.addDays(-1)), SQLiteReader::Failure);
    writer.exec("COMMIT");
    EXPECT_EQ(other.open(now.addDays(-1)), std::nullopt);
}

// A statement past its budget is a read failure of the moment, as a locked database is; the same
// store opens an ordinary database at once.
TEST(MessagesStoreBudget, CostlyQueryThrowsInsteadOfSpinning)
{
    TempHome home;
    const struct {
        const char* name;
        const char* schema;
        bool opens;
    } cases[] = {
        {"a costly date column", costlyMessageTable, false},
        {"an ordinary database", TestSupport::messagesSchema, true},
    };
    for (const auto& row : cases) {
        QFile::remove(MessagesStore::dbPath());
        ASSERT_TRUE(SQLiteFile(MessagesStore::dbPath()).exec(row.schema)) << row.name;
        MessagesStore store(QStringLiteral("Messages"), MessagesStore::dbPath(), shortBudget);
        if (row.opens) {
            EXPECT_EQ(store.open(QDateTime::currentDateTimeUtc()), std::nullopt) << row.name;
        } else {
            EXPECT_THROW(store.open(QDateTime::currentDateTimeUtc()), SQLiteReader::Failure) << row.name;
        }
    }
}

// The store on its watcher, on the watcher's own thread, as the application runs it.
class MessagesWatcher : public MessagesDatabase {
protected:
    std::unique_ptr<LocalWatcher> start()
    {
        auto watcher =
            std::make_unique<LocalWatcher>(std::make_unique<MessagesStore>(), clock.function(), 10ms);
        watcher->start(86400.0, recorder.callbacks());
        return watcher;
    }

    ManualClock clock{QDateTime::fromSecsSinceEpoch(1'718'000'000, Qt::UTC)};
    SourceRecorder recorder;
};

TEST_F(MessagesWatcher, DeliversNewRowsInOrder)
{
    // As Messages keeps it: in WAL mode, where the writer never holds readers off.
    db->exec("PRAGMA journal_mode=WAL");
    insert("Old code 111111", nanos(now.addDays(-2)));
    insert("Your code is 222222", nanos(now.addSecs(-3600)));
    auto watcher = start();
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 1; }));
    EXPECT_EQ(recorder.messages[0].text, "Your code is 222222");

    insert("Sent by me 333333", nanos(now), 1, true);
    insert(QVariant(), nanos(now.addSecs(1)), 2, false, typedStream("Your code is 444444"));
    insert("Your code is 555555", nanos(now.addSecs(2)));
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 3; }));
    EXPECT_EQ(recorder.messageIDs(), (QStringList{"2", "4", "5"}));
    EXPECT_EQ(recorder.messages[1].text, "Your code is 444444");
    EXPECT_EQ(watcher->position(), 5);
    EXPECT_EQ(recorder.statuses(), std::vector<SourceStatus>{SourceStatus::live()});
    EXPECT_FALSE(recorder.offMainThread);
}

TEST_F(MessagesWatcher, MissingDatabaseNeedsAttentionUntilItAppears)
{
    db.reset();
    QFile::remove(MessagesStore::dbPath());
    auto watcher = start();
    ASSERT_TRUE(spinUntil([&] { return !recorder.statuses().empty(); }));
    EXPECT_EQ(recorder.statuses(),
              std::vector<SourceStatus>{SourceStatus::attention("Can't open the database")});

    SetUp();
    insert("Your code is 777777", nanos(now.addSecs(-10)));
    clock.advance(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 1; }));
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::live());
}

TEST_F(MessagesWatcher, LockedDatabaseIsCantReadMessagesAndRetried)
{
    auto watcher = start();
    ASSERT_TRUE(spinUntil([&] { return recorder.count(SourceEvent::Case::checked) >= 1; }));
    {
        SQLiteFile writer(MessagesStore::dbPath());
        writer.exec("BEGIN EXCLUSIVE; INSERT INTO message (text, date) VALUES ('Your code is 888888', 0);");
        ASSERT_TRUE(spinUntil([&] { return recorder.statuses().size() == 2; }));
        EXPECT_EQ(recorder.statuses().back(), SourceStatus::failed("Can't read Messages"));
        EXPECT_EQ(recorder.events().back(), SourceEvent::retry(clock.now().addSecs(5)));
        clock.advance(5000); // the reopen finds the database still locked: no new status, a new retry
        ASSERT_TRUE(spinUntil([&] { return recorder.count(SourceEvent::Case::retry) == 3; }));
        EXPECT_EQ(recorder.statuses().size(), 2u);
        writer.exec("COMMIT");
    }
    clock.advance(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.statuses().size() == 3; }));
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::live());
}

// Hostile databases keep the watcher's thread busy no longer than a statement's budget: a view is
// never read ("Can't open the database"), a costly table is a read failure retried every five
// seconds; once the file is an ordinary database again, the watcher goes live.
TEST_F(MessagesWatcher, HostileDatabaseIsReportedAndRetriedNotSpun)
{
    const struct {
        const char* name;
        const char* schema;
        SourceStatus status;
    } cases[] = {
        {"message is a view over an endless query", endlessMessageView,
         SourceStatus::attention("Can't open the database")},
        {"a costly date column", costlyMessageTable, SourceStatus::failed("Can't read Messages")},
    };
    for (const auto& row : cases) {
        db.reset();
        QFile::remove(MessagesStore::dbPath());
        ASSERT_TRUE(SQLiteFile(MessagesStore::dbPath()).exec(row.schema)) << row.name;
        SourceRecorder reports;
        LocalWatcher watcher(
            std::make_unique<MessagesStore>(QStringLiteral("Messages"), MessagesStore::dbPath(), shortBudget),
            clock.function(), 10ms);
        watcher.start(86400.0, reports.callbacks());
        ASSERT_TRUE(spinUntil([&] { return !reports.statuses().empty(); })) << row.name;
        EXPECT_EQ(reports.statuses(), std::vector<SourceStatus>{row.status}) << row.name;
        EXPECT_EQ(reports.events().back(), SourceEvent::retry(clock.now().addSecs(5))) << row.name;

        QFile::remove(MessagesStore::dbPath());
        SetUp();
        insert("Your code is 777777", nanos(clock.now().addSecs(-10)));
        clock.advance(5000);
        ASSERT_TRUE(spinUntil([&] { return reports.messages.size() == 1; })) << row.name;
        EXPECT_EQ(reports.statuses().back(), SourceStatus::live()) << row.name;
    }
}

} // namespace
