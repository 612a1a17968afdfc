#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A read-only handle on an SQLite database that another application writes. Opened through a URI
// with mode=ro; no busy time-out is set, so a database locked by its writer fails at once (the
// watcher retries later rather than blocking its queue). Used on one thread at a time.
//
// The file is someone else's and may be hostile: its schema is not trusted (no function or virtual
// table it names runs unless SQLite marks it innocuous), the connection is defensive, the stores
// read only tables that are tables (checkTables), no text or blob may exceed 64 MiB, and every
// statement has a budget of SQLite's own CPU time on the reading thread, past which it ends as
// timedOut. Waiting for the disk does not use
// the budget, so a cold first read of a large database on a slow disk still gets through.
class SQLiteReader {
public:
    // Far above what a legitimate statement costs: the open query through every row of a database
    // of a million messages takes about 0.25 s warm, and 3 s of CPU time (7 s in all) with the file
    // out of the page cache on a busy machine (bench_local_stores); the budget is twenty times that.
    static constexpr std::chrono::milliseconds statementBudget{60'000};

    // Thrown by the stores' reads when a statement fails.
    struct Failure : std::exception {
        const char* what() const noexcept override { return "SQLite statement failed"; }
    };

    // How a statement ended: all rows read, the database busy or locked by another connection, the
    // statement's budget used up, or any other failure (a missing table or column, a file that is not
    // a database).
    enum class Outcome { done, busy, timedOut, failed };
    // Busy and timed out are problems of the moment, which the stores report as a read failure and
    // the watcher retries; the others are the database's own.
    static bool isPassing(Outcome outcome)
    {
        return outcome == Outcome::busy || outcome == Outcome::timedOut;
    }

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

    // Opens the file read-only; nothing when SQLite does not return SQLITE_OK or the connection
    // cannot be made defensive. A missing file fails here; a file that is not a database opens and
    // fails at its first statement. `budget` is each statement's CPU time (tests pass less).
    static std::unique_ptr<SQLiteReader> open(const QString& path,
                                              std::chrono::milliseconds budget = statementBudget);
    // Whether libsqlite3 could be loaded (it is opened by the first call); without it no database
    // opens, and the stores say that the library is missing rather than that the file is unreadable.
    static bool libraryLoaded();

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

    // Done when every name (compared as SQLite compares names, ignoring ASCII case) is an ordinary
    // table of the database; failed when one is missing or is a view, an index or a trigger. A view
    // can hide any query, an endless recursive one too, behind the name of a table.
    Outcome checkTables(std::initializer_list<std::string_view> names);

private:
    struct Prepared {
        std::string sql;
        sqlite3_stmt* statement;
    };
    static constexpr std::size_t keptStatements = 4;

    SQLiteReader(sqlite3* db, std::chrono::nanoseconds budget) : m_db(db), m_budget(budget) {}

    // SQLite's progress handler: adds the CPU time since the last mark and ends the statement once
    // its budget is spent.
    static int progress(void* reader);
    // Starts the budget of a statement, or resumes it after the caller's own work between steps.
    void mark();

    sqlite3* m_db;
    std::vector<Prepared> m_prepared; // most recently used last
    std::chrono::nanoseconds m_budget;
    std::chrono::nanoseconds m_spent{0};
    std::chrono::nanoseconds m_mark{0};
    std::chrono::steady_clock::time_point m_wallMark;
    bool m_timedOut = false;
};
