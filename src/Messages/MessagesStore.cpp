/*
 * Reads incoming texts from the Messages database through an SQLiteReader. open() places a ROWID
 * cursor after the last row dated before the window, and each newMessages() reads the next batch
 * after the cursor, skipping the query when a DatabaseFiles snapshot shows nothing changed since a
 * complete, settled read. close() drops both the reader and the snapshot, so the next open()
 * starts from the window again.
 */
#include "MessagesStore.h"

#include "Values/SourceTexts.h"

#include <VarnoletCore/TypedStream.h>

#include <QDir>

#include <algorithm>
#include <limits>

namespace {

// 2001-01-01 00:00:00 UTC, in milliseconds since 1970.
constexpr qint64 referenceMSecs = 978'307'200'000;
// A stored date of 700'000'000'000'000'000 is above this, so it is nanoseconds: 700'000'000'000 ms
// after 2001.
constexpr qint64 nanosecondsThreshold = 1'000'000'000'000;
// A batch that fills all 200 rows may have more behind it, so it never arms the unchanged-files
// shortcut.
constexpr int rowsPerRead = 200;

// MAX always yields one row, and COALESCE turns "no older row" into 0, so the cursor then sits
// before every row.
const std::string openQuery = "SELECT COALESCE(MAX(ROWID), 0) FROM message WHERE date < ?1";
const std::string readQuery =
    "SELECT m.ROWID, m.text, m.attributedBody, m.date, COALESCE(h.id, ''), m.is_from_me\n"
    "FROM message m LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE m.ROWID > ?1 ORDER BY m.ROWID LIMIT " +
    std::to_string(rowsPerRead);

// An empty result makes the read pass over the row as having no text.
QString typedStreamText(const QByteArray& body)
{
    const auto text =
        VarnoletCore::TypedStream::text(std::string_view(body.constData(), size_t(body.size())));
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

QString MessagesStore::dbPath()
{
    return QDir::homePath() + QStringLiteral("/Library/Messages/chat.db");
}

MessagesStore::MessagesStore(QString name, QString path, std::chrono::milliseconds statementBudget)
    : m_name(std::move(name)), m_path(std::move(path)), m_budget(statementBudget)
{
}

MessagesStore::~MessagesStore() = default;

QDateTime MessagesStore::date(qint64 stored)
{
    // A nonsense value far below zero must not overflow: it is held at a date long before 1970.
    constexpr qint64 lowestSeconds = std::numeric_limits<qint64>::min() / 1000 + referenceMSecs;
    // Example: a seconds value of 86'400 gives 86'400'000 ms, which is 2001-01-02 00:00 UTC; the
    // clamp keeps the multiplication by 1000 in range.
    const qint64 msecs =
        stored > nanosecondsThreshold ? stored / 1'000'000 : std::max(stored, lowestSeconds) * 1000;
    return QDateTime::fromMSecsSinceEpoch(referenceMSecs + msecs, Qt::UTC);
}

qint64 MessagesStore::nanoseconds(const QDateTime& since)
{
    // Windows of centuries do not fit; they are held at the ends of the range rather than wrapping.
    qint64 result = 0;
    // The builtin reports overflow instead of wrapping; for 2001-01-01 00:00:01 the difference is
    // 1000 ms, giving 10^9 ns.
    if (__builtin_mul_overflow(since.toMSecsSinceEpoch() - referenceMSecs, qint64(1'000'000), &result)) {
        return since.toMSecsSinceEpoch() < referenceMSecs ? std::numeric_limits<qint64>::min()
                                                          : std::numeric_limits<qint64>::max();
    }
    return result;
}

std::optional<QString> MessagesStore::open(const QDateTime& since)
{
    auto reader = SQLiteReader::open(m_path, m_budget);
    if (!reader) {
        // No reader: with the library loaded the file itself could not be opened, otherwise SQLite
        // is not there at all.
        return SQLiteReader::libraryLoaded() ? SourceTexts::cannotOpenDatabase()
                                             : SourceTexts::sqliteMissing();
    }
    const auto tables = reader->checkTables({"message", "handle"});
    if (SQLiteReader::isPassing(tables)) {
        throw SQLiteReader::Failure();
    }
    if (tables != SQLiteReader::Outcome::done) {
        return SourceTexts::cannotOpenDatabase();
    }
    std::optional<qint64> last;
    const auto outcome = reader->run(openQuery, {nanoseconds(since)}, [&](const SQLiteReader::Row& row) {
        // The query gives one row; value_or keeps that first value.
        last = last.value_or(row.int64(0));
    });
    if (SQLiteReader::isPassing(outcome)) {
        // The writer holds the database for a moment, or the statement ran past its budget: not a
        // problem for the user to solve.
        throw SQLiteReader::Failure();
    }
    // No row at all is treated as an open failure too.
    if (outcome != SQLiteReader::Outcome::done || !last) {
        return SourceTexts::cannotOpenDatabase();
    }
    m_position = *last;
    m_db = std::move(reader);
    // Cleared so the first read after an open always runs the query.
    m_readFiles.reset();
    return std::nullopt;
}

std::vector<IncomingMessage> MessagesStore::newMessages()
{
    if (!m_db) {
        return {};
    }
    // Taken before the query, so a write landing during the read changes the files after this
    // snapshot and the next poll sees it.
    const DatabaseFiles files = DatabaseFiles::take(m_path);
    if (m_readFiles && *m_readFiles == files) {
        return {};
    }
    // Dropped before querying so that a read that throws leaves no snapshot that could hide rows.
    m_readFiles.reset();
    std::vector<IncomingMessage> messages;
    int rows = 0;
    const auto outcome = m_db->run(readQuery, {m_position}, [&](const SQLiteReader::Row& row) {
        ++rows;
        const qint64 rowID = row.int64(0);
        // The cursor moves over every row, including sent and empty ones, so none of them is read
        // again.
        m_position = rowID;
        if (row.int64(5) != 0) {
            return; // written by the user
        }
        QString text = row.text(1);
        if (text.isEmpty()) {
            if (const auto body = row.blob(2)) {
                text = typedStreamText(*body);
            }
        }
        if (text.isEmpty()) {
            return;
        }
        messages.push_back(IncomingMessage{text,
                                           std::nullopt,
                                           QString(),
                                           row.text(4),
                                           QStringLiteral("messages"),
                                           QStringLiteral("Messages"),
                                           date(row.int64(3)),
                                           false,
                                           {},
                                           QString::number(rowID)});
    });
    // Any other outcome, busy included, throws, and the messages collected so far are not
    // returned.
    if (outcome != SQLiteReader::Outcome::done) {
        throw SQLiteReader::Failure();
    }
    // Armed only when the read reached the end of the table and the files were settled; a full
    // batch of 200 queries again on the next poll.
    if (rows < rowsPerRead && files.settled()) {
        m_readFiles = files;
    }
    return messages;
}

void MessagesStore::close()
{
    // The snapshot goes with the reader, so a reopened store queries on its first read.
    m_db.reset();
    m_readFiles.reset();
}
