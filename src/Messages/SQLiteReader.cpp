#include "SQLiteReader.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

SQLiteReader::Outcome outcomeOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_DONE:
        return SQLiteReader::Outcome::done;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SQLiteReader::Outcome::busy;
    default:
        return SQLiteReader::Outcome::failed;
    }
}

} // namespace

QByteArray SQLiteReader::uri(const QString& path)
{
    // Unreserved characters are kept by toPercentEncoding; these are the rest of the URL path set.
    static const QByteArray pathCharacters = "!$&'()*+,/:;=@";
    return "file:" + QFile::encodeName(path).toPercentEncoding(pathCharacters) + "?mode=ro";
}

std::unique_ptr<SQLiteReader> SQLiteReader::open(const QString& path)
{
    sqlite3* db = nullptr;
    const int result =
        sqlite3_open_v2(uri(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_close_v2(db); // harmless on a null handle; frees a partly opened one
        return nullptr;
    }
    return std::unique_ptr<SQLiteReader>(new SQLiteReader(db));
}

SQLiteReader::~SQLiteReader()
{
    for (const Prepared& prepared : m_prepared) {
        sqlite3_finalize(prepared.statement);
    }
    sqlite3_close_v2(m_db);
}

SQLiteReader::Outcome SQLiteReader::run(const std::string& sql, std::initializer_list<qint64> parameters,
                                        const std::function<void(const Row&)>& onRow)
{
    sqlite3_stmt* statement = nullptr;
    const auto kept = std::find_if(m_prepared.begin(), m_prepared.end(),
                                   [&](const Prepared& prepared) { return prepared.sql == sql; });
    if (kept != m_prepared.end()) {
        statement = kept->statement;
        m_prepared.erase(kept);
    } else {
        const int prepared = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr);
        if (prepared != SQLITE_OK || !statement) {
            sqlite3_finalize(statement);
            return prepared == SQLITE_OK ? Outcome::failed : outcomeOf(prepared);
        }
    }
    sqlite3_clear_bindings(statement);
    int index = 1;
    for (const qint64 value : parameters) {
        sqlite3_bind_int64(statement, index++, value);
    }
    int step = sqlite3_step(statement);
    const Row row(statement);
    while (step == SQLITE_ROW) {
        onRow(row);
        step = sqlite3_step(statement);
    }
    if (step != SQLITE_DONE) {
        sqlite3_finalize(statement);
        return outcomeOf(step);
    }
    sqlite3_reset(statement);
    if (m_prepared.size() == keptStatements) {
        sqlite3_finalize(m_prepared.front().statement);
        m_prepared.erase(m_prepared.begin());
    }
    m_prepared.push_back({sql, statement});
    return Outcome::done;
}

qint64 SQLiteReader::Row::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool SQLiteReader::Row::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString SQLiteReader::Row::text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return text ? QString::fromUtf8(text, qsizetype(std::strlen(text))) : QString();
}

std::optional<QByteArray> SQLiteReader::Row::blob(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    const void* bytes = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return QByteArray(static_cast<const char*>(bytes), size);
}
