/*
 * Wraps one sqlite3 connection for building test databases. The constructor opens or creates the
 * file, and the two exec overloads run either plain SQL or one prepared statement with bound
 * values. Each reports an SQLite error as a non-fatal gtest failure and answers false.
 */
#include "SQLiteFile.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

SQLiteFile::SQLiteFile(const QString& path)
{
    // The parent folders are made first because SQLITE_OPEN_CREATE creates the file but not
    // missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot create " << path.toStdString() << ": " << sqlite3_errmsg(m_db);
    }
    // The test writes while a watcher under test may be reading the same file on its own thread: a
    // write waits for that read to end instead of failing with "database is locked".
    sqlite3_busy_timeout(m_db, 5000);
}

SQLiteFile::~SQLiteFile()
{
    // sqlite3_close_v2 is a no-op on a null handle, so the destructor also runs after a failed
    // open.
    sqlite3_close_v2(m_db);
}

bool SQLiteFile::exec(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The "?" covers an error whose message SQLite left null.
        ADD_FAILURE() << sql.toStdString() << ": " << (error ? error : "?");
        // SQLite allocates the message, and it is released with sqlite3_free; that call does
        // nothing on null.
        sqlite3_free(error);
        return false;
    }
    return true;
}

bool SQLiteFile::exec(const QString& sql, const std::vector<QVariant>& values)
{
    sqlite3_stmt* statement = nullptr;
    // With length -1 SQLite reads up to the terminator; only the first statement in sql is
    // prepared and run.
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
        return false;
    }
    // SQLite parameter indexes start at 1, so values[0] binds to ?1.
    int index = 1;
    for (const QVariant& value : values) {
        // Null is tested first, so a null QVariant of any type binds NULL; every type other than
        // byte array and string goes to the int64 branch through toLongLong.
        if (value.isNull()) {
            sqlite3_bind_null(statement, index);
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since `bytes` dies at the end of this
            // branch.
            sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, index, value.toLongLong());
        }
        ++index;
    }
    const int step = sqlite3_step(statement);
    // The statement is finalized before the result is checked, so it is freed on both paths.
    sqlite3_finalize(statement);
    // A statement that returns rows stops at SQLITE_ROW after one step, which counts as a failure
    // here.
    if (step != SQLITE_DONE) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}
