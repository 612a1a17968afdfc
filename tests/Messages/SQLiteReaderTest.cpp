#include "Messages/SQLiteReader.h"

#include "CaseNames.h"
#include "QtPrinters.h"
#include "SQLiteFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <time.h>

namespace {

std::chrono::nanoseconds threadCPUTime()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

using TestSupport::PrintTo;

struct UriCase {
    const char* name;
    QString path;
    QByteArray uri;
};

class Uri : public testing::TestWithParam<UriCase> {};

TEST_P(Uri, EncodesThePathSoNothingEndsItEarly)
{
    EXPECT_EQ(SQLiteReader::uri(GetParam().path), GetParam().uri);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Uri,
    testing::Values(UriCase{"Plain", "/home/ana/Library/Messages/chat.db",
                            "file:/home/ana/Library/Messages/chat.db?mode=ro"},
                    UriCase{"Blanks", "/home/Ana Maria/Library/Mail/V10/MailData/Envelope Index",
                            "file:/home/Ana%20Maria/Library/Mail/V10/MailData/Envelope%20Index?mode=ro"},
                    UriCase{"QueryAndFragment", "/home/a?mode=rw#x/chat.db",
                            "file:/home/a%3Fmode=rw%23x/chat.db?mode=ro"},
                    UriCase{"Percent", "/home/100%25/chat.db", "file:/home/100%2525/chat.db?mode=ro"},
                    UriCase{"PathCharactersKept", "/h/a!$&'()*+,;=:@-._~/d",
                            "file:/h/a!$&'()*+,;=:@-._~/d?mode=ro"},
                    UriCase{"NonAscii", QString::fromUtf8("/home/zo\xC3\xAB/chat.db"),
                            "file:/home/zo%C3%AB/chat.db?mode=ro"}),
    TestSupport::CaseName());

class SQLiteReaderTest : public testing::Test {
protected:
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // A database holding one row with the given value.
    void makeDatabase(const QString& file, qint64 value)
    {
        SQLiteFile db(file);
        db.exec("CREATE TABLE t (v INTEGER, s TEXT, b BLOB)");
        db.exec("INSERT INTO t VALUES (?1, ?2, ?3)", {value, QString("a"), QVariant()});
    }

    static std::optional<qint64> readValue(SQLiteReader& reader)
    {
        std::optional<qint64> value;
        const auto outcome =
            reader.run("SELECT v FROM t", {}, [&](const SQLiteReader::Row& row) { value = row.int64(0); });
        return outcome == SQLiteReader::Outcome::done ? value : std::nullopt;
    }

    QTemporaryDir dir;
};

// Unencoded, "?" or "#" in a folder name would make SQLite open another, empty database.
TEST_F(SQLiteReaderTest, OpensTheFileItWasGivenWhateverTheFolderIsCalled)
{
    const QString tricky = path("a?mode=rwc#b/c d%41/chat.db");
    makeDatabase(tricky, 42);
    makeDatabase(path("a"), 1); // where a path cut at the "?" would lead
    const auto reader = SQLiteReader::open(tricky);
    ASSERT_TRUE(reader);
    EXPECT_EQ(readValue(*reader), 42);
}

TEST_F(SQLiteReaderTest, IsReadOnly)
{
    makeDatabase(path("chat.db"), 1);
    const auto reader = SQLiteReader::open(path("chat.db"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->run("INSERT INTO t VALUES (2, 'b', NULL)", {}, [](const auto&) {}),
              SQLiteReader::Outcome::failed);
    EXPECT_EQ(readValue(*reader), 1);
    EXPECT_FALSE(SQLiteReader::open(path("new.db"))) << "a read-only open creates nothing";
    EXPECT_FALSE(QFile::exists(path("new.db")));
}

TEST_F(SQLiteReaderTest, BindsAndReadsSixtyFourBitIntegers)
{
    makeDatabase(path("chat.db"), 0);
    const auto reader = SQLiteReader::open(path("chat.db"));
    ASSERT_TRUE(reader);
    const qint64 large = 740'000'000'000'000'000; // a date of 2024 in nanoseconds since 2001
    std::vector<qint64> seen;
    EXPECT_EQ(reader->run("SELECT ?1, ?2", {large, -large},
                          [&](const SQLiteReader::Row& row) {
                              seen = {row.int64(0), row.int64(1)};
                          }),
              SQLiteReader::Outcome::done);
    EXPECT_EQ(seen, (std::vector<qint64>{large, -large}));
}

TEST_F(SQLiteReaderTest, ReadsTextUpToItsFirstNulAndBlobsWithTheirSize)
{
    SQLiteFile db(path("chat.db"));
    db.exec("CREATE TABLE t (s TEXT, b BLOB)");
    db.exec("INSERT INTO t VALUES (CAST(X'61620063' AS TEXT), X'00FF00'), (NULL, NULL), ('', X'')");
    const auto reader = SQLiteReader::open(path("chat.db"));
    ASSERT_TRUE(reader);
    std::vector<std::pair<QString, std::optional<QByteArray>>> rows;
    reader->run("SELECT s, b FROM t ORDER BY ROWID", {},
                [&](const SQLiteReader::Row& row) { rows.emplace_back(row.text(0), row.blob(1)); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "ab");
    EXPECT_EQ(rows[0].second, QByteArray("\0\xff\0", 3));
    EXPECT_EQ(rows[1].first, "");
    EXPECT_EQ(rows[1].second, std::nullopt);
    EXPECT_EQ(rows[2].second, QByteArray());
}

struct Outcomes {
    bool opens;
    SQLiteReader::Outcome query;
};

// How each kind of problem shows: not opened at all, or opened and failing at the first statement.
TEST_F(SQLiteReaderTest, ProblemsShowAtOpenOrAtTheFirstStatement)
{
    auto outcome = [&](const QString& file, const std::string& sql = "SELECT v FROM t") {
        const auto reader = SQLiteReader::open(file);
        if (!reader) {
            return Outcomes{false, SQLiteReader::Outcome::failed};
        }
        return Outcomes{true, reader->run(sql, {}, [](const auto&) {})};
    };

    EXPECT_FALSE(outcome(path("missing.db")).opens);

    QDir(dir.path()).mkdir("folder.db");
    EXPECT_EQ(outcome(path("folder.db")).query, SQLiteReader::Outcome::failed);

    QFile text(path("text.db"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    const auto notDatabase = outcome(path("text.db"));
    EXPECT_TRUE(notDatabase.opens);
    EXPECT_EQ(notDatabase.query, SQLiteReader::Outcome::failed);

    makeDatabase(path("chat.db"), 1);
    EXPECT_EQ(outcome(path("chat.db"), "SELECT nope FROM t").query, SQLiteReader::Outcome::failed);
    EXPECT_EQ(outcome(path("chat.db")).query, SQLiteReader::Outcome::done);
}

// No busy time-out: a database its writer holds exclusively answers busy at once, and is readable
// again once the writer lets go.
TEST_F(SQLiteReaderTest, LockedDatabaseIsBusyNotFailed)
{
    makeDatabase(path("chat.db"), 5);
    SQLiteFile writer(path("chat.db"));
    writer.exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES (6, 'b', NULL);");
    const auto reader = SQLiteReader::open(path("chat.db"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->run("SELECT v FROM t", {}, [](const auto&) {}), SQLiteReader::Outcome::busy);
    writer.exec("COMMIT");
    EXPECT_EQ(reader->run("SELECT COUNT(*) FROM t", {}, [](const auto&) {}), SQLiteReader::Outcome::done);
}

// Statements are kept prepared between runs; that must hold no lock that keeps the writer out, and
// a run must see what was written since, also after the writer changed the schema.
TEST_F(SQLiteReaderTest, RunsAgainSeeNewRowsAndLeaveTheWriterFree)
{
    makeDatabase(path("chat.db"), 1);
    SQLiteFile writer(path("chat.db"));
    const auto reader = SQLiteReader::open(path("chat.db"));
    ASSERT_TRUE(reader);
    auto count = [&] {
        std::optional<qint64> value;
        const auto outcome = reader->run("SELECT COUNT(*) FROM t WHERE v > ?1", {0},
                                         [&](const SQLiteReader::Row& row) { value = row.int64(0); });
        return outcome == SQLiteReader::Outcome::done ? value : std::nullopt;
    };
    for (qint64 i = 2; i <= 4; ++i) {
        EXPECT_EQ(count(), i - 1);
        ASSERT_TRUE(
            writer.exec(QString("BEGIN EXCLUSIVE; INSERT INTO t VALUES (%1, 'x', NULL); COMMIT;").arg(i)));
    }
    EXPECT_EQ(count(), 4);
    writer.exec("ALTER TABLE t RENAME TO u");
    EXPECT_EQ(count(), std::nullopt);
    writer.exec("ALTER TABLE u RENAME TO t; ALTER TABLE t ADD COLUMN w INTEGER;");
    EXPECT_EQ(count(), 4);
}

// The file may be hostile: its schema is not trusted and the connection is defensive.
TEST_F(SQLiteReaderTest, DistrustsTheSchemaAndIsDefensive)
{
    makeDatabase(path("chat.db"), 1);
    const auto reader = SQLiteReader::open(path("chat.db"));
    ASSERT_TRUE(reader);
    std::optional<qint64> trusted;
    EXPECT_EQ(reader->run("PRAGMA trusted_schema", {},
                          [&](const SQLiteReader::Row& row) { trusted = row.int64(0); }),
              SQLiteReader::Outcome::done);
    EXPECT_EQ(trusted, 0);
    int defensive = -1;
    ASSERT_EQ(sqlite3_db_config(reader->db(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive), SQLITE_OK);
    EXPECT_EQ(defensive, 1);
}

// Each statement has a budget of SQLite's own CPU time; an endless query ends when it is spent, an
// ordinary one is untouched, and the time the caller spends on each row is not the statement's.
TEST_F(SQLiteReaderTest, StatementsEndWhenTheirBudgetIsSpent)
{
    makeDatabase(path("chat.db"), 1);
    const auto reader = SQLiteReader::open(path("chat.db"), std::chrono::milliseconds(200));
    ASSERT_TRUE(reader);
    const struct {
        const char* name;
        std::string sql;
        std::chrono::milliseconds perRow;
        SQLiteReader::Outcome outcome;
    } cases[] = {
        {"endless recursion",
         "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT MAX(n) FROM r",
         {},
         SQLiteReader::Outcome::timedOut},
        {"an ordinary read", "SELECT v FROM t", {}, SQLiteReader::Outcome::done},
        // Each row takes the statement some thousands of instructions more, so the budget is
        // looked at again after the caller's work on the row before it.
        {"slow work of the caller on each row",
         "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
         "SELECT n, (WITH RECURSIVE s(m) AS (SELECT 1 UNION ALL SELECT m + 1 FROM s WHERE m < 2000 + n) "
         "SELECT MAX(m) FROM s) FROM r",
         std::chrono::milliseconds(150), SQLiteReader::Outcome::done},
        {"an ordinary read after a timed-out one", "SELECT v FROM t", {}, SQLiteReader::Outcome::done},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(reader->run(row.sql, {},
                              [&](const SQLiteReader::Row&) {
                                  // Busy, as decoding or parsing would be: CPU time of this thread,
                                  // not a sleep, and counted on the thread's own clock, so a loaded
                                  // machine does not shrink it below the budget.
                                  const auto until = threadCPUTime() + row.perRow;
                                  while (threadCPUTime() < until) {
                                  }
                              }),
                  row.outcome)
            << row.name;
    }
    EXPECT_EQ(readValue(*reader), 1);
}

struct TablesCase {
    const char* name;
    const char* schema;
    SQLiteReader::Outcome outcome;
};

class CheckTables : public testing::TestWithParam<TablesCase> {};

// Only ordinary tables pass: a view can hide any query behind a table's name.
TEST_P(CheckTables, PassesOnlyTables)
{
    QTemporaryDir dir;
    SQLiteFile(dir.filePath("chat.db")).exec(GetParam().schema);
    const auto reader = SQLiteReader::open(dir.filePath("chat.db"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->checkTables({"message", "handle"}), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTables,
    testing::Values(
        TablesCase{"Tables", "CREATE TABLE handle (id); CREATE TABLE message (text)",
                   SQLiteReader::Outcome::done},
        TablesCase{"NamesInCapitals", "CREATE TABLE HANDLE (id); CREATE TABLE Message (text)",
                   SQLiteReader::Outcome::done},
        TablesCase{"OneMissing", "CREATE TABLE message (text)", SQLiteReader::Outcome::failed},
        TablesCase{"ViewOverAnEndlessQuery",
                   "CREATE TABLE handle (id); CREATE VIEW message (text) AS WITH RECURSIVE r(n) AS "
                   "(SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r",
                   SQLiteReader::Outcome::failed},
        TablesCase{"IndexOfThatName", "CREATE TABLE handle (id); CREATE INDEX message ON handle (id)",
                   SQLiteReader::Outcome::failed},
        TablesCase{"EmptyDatabase", "", SQLiteReader::Outcome::failed}),
    TestSupport::CaseName());

} // namespace
