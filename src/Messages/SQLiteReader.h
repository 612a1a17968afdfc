#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A read-only handle on an SQLite database that another application writes. Opened through a URI
// with mode=ro; no busy time-out is set, so a database locked by its writer fails at once (the
// watcher retries later rather than blocking its queue). Used on one thread at a time.
class SQLiteReader {
public:
    // Thrown by the stores' reads when a statement fails.
    struct Failure : std::exception {
        const char* what() const noexcept override { return "SQLite statement failed"; }
    };

    // How a statement ended: all rows read, the database busy or locked by another connection, or
    // any other failure (a missing table or column, a file that is not a database).
    enum class Outcome { done, busy, failed };

    // One result row, valid inside the row callback only.
    class Row {
    public:
        explicit Row(sqlite3_stmt* statement) : m_statement(statement) {}
        qint64 int64(int column) const;
        bool isNull(int column) const;
        // The column as NUL-terminated UTF-8 (so the text ends at an embedded NUL); empty for NULL.
        QString text(int column) const;
        // The column's bytes; absent for NULL.
        std::optional<QByteArray> blob(int column) const;

    private:
        sqlite3_stmt* m_statement;
    };

    // Opens the file read-only; nothing when SQLite does not return SQLITE_OK. A missing file fails
    // here; a file that is not a database opens and fails at its first statement.
    static std::unique_ptr<SQLiteReader> open(const QString& path);

    // "file:" + the path percent-encoded with the characters allowed in a URL path + "?mode=ro".
    // Encoding "?", "#" and "%" keeps a home folder named like a query from opening another database.
    static QByteArray uri(const QString& path);

    ~SQLiteReader();
    SQLiteReader(const SQLiteReader&) = delete;
    SQLiteReader& operator=(const SQLiteReader&) = delete;

    sqlite3* db() const { return m_db; }

    // Prepares the full text, binds the parameters as 64-bit integers from index 1 on, steps while
    // rows come (calling onRow for each) and resets the statement, so no read transaction stays open
    // between runs. Done only when the last step answered SQLITE_DONE.
    //
    // The few statements a poll runs again and again are kept prepared (parsing them costs more
    // than running them on a database with nothing new); a statement that failed is finalized.
    Outcome run(const std::string& sql, std::initializer_list<qint64> parameters,
                const std::function<void(const Row&)>& onRow);

private:
    struct Prepared {
        std::string sql;
        sqlite3_stmt* statement;
    };
    static constexpr std::size_t keptStatements = 4;

    explicit SQLiteReader(sqlite3* db) : m_db(db) {}

    sqlite3* m_db;
    std::vector<Prepared> m_prepared; // most recently used last
};
