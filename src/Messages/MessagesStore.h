#pragma once

#include "DatabaseFiles.h"
#include "LocalStore.h"
#include "SQLiteReader.h"

#include <memory>

// The text messages (iMessage and forwarded SMS) of the Messages database, read-only. The cursor is
// the ROWID of the last row of the message table read; each read takes at most 200 rows after it.
// Rows the user sent are passed over; a row whose text column is empty gives the text kept in its
// typed-stream body.
//
// A read that finds the database and its log as the previous read left them runs no query and
// returns nothing: polled every second, the store then costs two stat calls while nothing arrives.
// The previous read must have reached the end of the table and have seen the files settled (see
// DatabaseFiles), so no write can hide behind an unchanged state.
class MessagesStore : public LocalStore {
public:
    // "~/Library/Messages/chat.db" under the user's home folder.
    static QString dbPath();

    // `statementBudget` is the SQLite CPU time each statement may take (tests pass less).
    explicit MessagesStore(QString name = QStringLiteral("Messages"), QString path = dbPath(),
                           std::chrono::milliseconds statementBudget = SQLiteReader::statementBudget);
    ~MessagesStore() override;

    QString name() const override { return m_name; }
    qint64 position() const override { return m_position; }
    // Places the cursor after the last row dated before `since`. Every problem opening the file or
    // running the first query gives "Can't open the database" (a `message` or `handle` that is not a
    // table among them), except a database its writer holds locked or a statement past its budget,
    // which throw SQLiteReader::Failure.
    std::optional<QString> open(const QDateTime& since) override;
    std::vector<IncomingMessage> newMessages() override;
    void close() override;

    // The database's dates count from 2001-01-01 UTC, in nanoseconds in newer databases and in
    // seconds in older ones: a value above 10^12 is nanoseconds.
    static QDateTime date(qint64 stored);
    // `since` in nanoseconds after 2001-01-01 UTC, as the open compares it with the dates.
    static qint64 nanoseconds(const QDateTime& since);

private:
    QString m_name;
    QString m_path;
    std::chrono::milliseconds m_budget;
    qint64 m_position = 0;
    std::unique_ptr<SQLiteReader> m_db;
    // The files as they were before the last read that had read everything, if they were settled.
    std::optional<DatabaseFiles> m_readFiles;
};
