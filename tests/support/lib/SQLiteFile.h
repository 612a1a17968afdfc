#pragma once

// A writable SQLite database that a test builds, in the shape of another application's files.

#include <QString>
#include <QVariant>

#include <vector>

struct sqlite3;

class SQLiteFile {
public:
    // Creates the file (and its folders) or opens it for writing.
    explicit SQLiteFile(const QString& path);
    ~SQLiteFile();
    SQLiteFile(const SQLiteFile&) = delete;
    SQLiteFile& operator=(const SQLiteFile&) = delete;

    // Runs one or more statements; a failure fails the test and answers false.
    bool exec(const QString& sql);
    // Runs one statement with values bound from index 1: integers as 64-bit integers, strings as text,
    // byte arrays as blobs, a null QVariant as NULL.
    bool exec(const QString& sql, const std::vector<QVariant>& values);

    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};
