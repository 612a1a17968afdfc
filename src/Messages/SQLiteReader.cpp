#include "SQLiteReader.h"

#include "SQLiteLibrary.h"

#include <VarnoletCore/SharedLibrary.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Virtual machine instructions between two calls of the progress handler: under a microsecond of
// ordinary work, but one instruction may call a function on a long text. The handler looks at the
// (cheap) monotonic clock each time and at the thread's CPU time once a millisecond.
constexpr int progressInstructions = 100;
constexpr auto cpuClockInterval = std::chrono::milliseconds(1);
// The longest text or blob a statement may make or read. Far above any message, it bounds what one
// instruction can cost (a function over a value SQLite would otherwise let grow to a gigabyte).
constexpr int lengthLimit = 64 << 20;

// Only called once a reader is open, which needs the library.
const SQLiteLibrary& sqlite()
{
    return *SQLiteLibrary::get();
}

std::chrono::nanoseconds threadCPUTime()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// As SQLite compares the names of tables: ASCII letters without regard to case, all else exactly.
bool sameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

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

// SQLite opens the database, and its -wal and -shm files beside it, with a blocking open(2): a FIFO
// put at one of those paths would hold the reading thread until a writer came, and a device may
// never answer a read. Its Unix file layer lets that call be replaced: this one opens without
// blocking and looks at what it opened, refusing anything but a regular file or a folder (which
// SQLite opens to sync it), so nothing can be swapped in between the check and the open. SQLite's
// own devices stay allowed: /dev/urandom for its random numbers, /dev/null for a descriptor below 3.
int openChecked(const char* path, int flags, int mode)
{
    const int descriptor = ::open(path, flags | O_NONBLOCK, mode);
    if (descriptor < 0) {
        return descriptor;
    }
    struct stat info {};
    const bool device = std::strcmp(path, "/dev/urandom") == 0 || std::strcmp(path, "/dev/null") == 0;
    if (::fstat(descriptor, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || device)) {
        ::close(descriptor);
        errno = ENXIO;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int status = ::fcntl(descriptor, F_GETFL);
        if (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0) {
            ::close(descriptor);
            return -1;
        }
    }
    return descriptor;
}

// Put in place once, before the first database is opened; false when this SQLite cannot take it,
// and then no database is opened at all.
bool checksOpens()
{
    static const bool installed = [] {
        static const VarnoletCore::SharedLibrary library("libsqlite3.so.0");
        decltype(&sqlite3_vfs_find) find = nullptr;
        if (!library.bind("sqlite3_vfs_find", find)) {
            return false;
        }
        sqlite3_vfs* files = find(nullptr);
        return files != nullptr && files->iVersion >= 3 && files->xSetSystemCall != nullptr &&
               files->xSetSystemCall(files, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openChecked)) ==
                   SQLITE_OK;
    }();
    return installed;
}

} // namespace

QByteArray SQLiteReader::uri(const QString& path)
{
    // Unreserved characters are kept by toPercentEncoding; these are the rest of the URL path set.
    static const QByteArray pathCharacters = "!$&'()*+,/:;=@";
    return "file:" + QFile::encodeName(path).toPercentEncoding(pathCharacters) + "?mode=ro";
}

std::unique_ptr<SQLiteReader> SQLiteReader::open(const QString& path, std::chrono::milliseconds budget)
{
    const SQLiteLibrary* library = SQLiteLibrary::get();
    if (!library || !checksOpens()) {
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int result =
        library->open(uri(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    int defensive = 0;
    int trusted = 1;
    if (result != SQLITE_OK || library->config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
        defensive != 1 || library->config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK ||
        trusted != 0) {
        library->close(db); // harmless on a null handle; frees a partly opened one
        return nullptr;
    }
    library->limit(db, SQLITE_LIMIT_LENGTH, lengthLimit);
    std::unique_ptr<SQLiteReader> reader(new SQLiteReader(db, budget));
    library->progressHandler(db, progressInstructions, &SQLiteReader::progress, reader.get());
    return reader;
}

int SQLiteReader::progress(void* context)
{
    auto* reader = static_cast<SQLiteReader*>(context);
    const auto wall = std::chrono::steady_clock::now();
    if (wall - reader->m_wallMark < cpuClockInterval) {
        return 0;
    }
    reader->m_wallMark = wall;
    const std::chrono::nanoseconds now = threadCPUTime();
    reader->m_spent += now - reader->m_mark;
    reader->m_mark = now;
    reader->m_timedOut = reader->m_spent > reader->m_budget;
    return reader->m_timedOut ? 1 : 0;
}

void SQLiteReader::mark()
{
    m_mark = threadCPUTime();
    m_wallMark = std::chrono::steady_clock::now();
}

SQLiteReader::~SQLiteReader()
{
    for (const Prepared& prepared : m_prepared) {
        sqlite().finalize(prepared.statement);
    }
    sqlite().close(m_db);
}

SQLiteReader::Outcome SQLiteReader::run(const std::string& sql, std::initializer_list<qint64> parameters,
                                        const std::function<void(const Row&)>& onRow)
{
    m_spent = std::chrono::nanoseconds(0);
    m_timedOut = false;
    mark();
    sqlite3_stmt* statement = nullptr;
    const auto kept = std::find_if(m_prepared.begin(), m_prepared.end(),
                                   [&](const Prepared& prepared) { return prepared.sql == sql; });
    if (kept != m_prepared.end()) {
        statement = kept->statement;
        m_prepared.erase(kept);
    } else {
        const int prepared = sqlite().prepare(m_db, sql.c_str(), -1, &statement, nullptr);
        if (prepared != SQLITE_OK || !statement) {
            sqlite().finalize(statement);
            return m_timedOut              ? Outcome::timedOut
                   : prepared == SQLITE_OK ? Outcome::failed
                                           : outcomeOf(prepared);
        }
    }
    sqlite().clearBindings(statement);
    int index = 1;
    for (const qint64 value : parameters) {
        sqlite().bindInt64(statement, index++, value);
    }
    int step = sqlite().step(statement);
    const Row row(statement);
    while (step == SQLITE_ROW) {
        onRow(row);
        mark(); // the caller's own work is not the statement's
        step = sqlite().step(statement);
    }
    if (step != SQLITE_DONE) {
        sqlite().finalize(statement);
        return m_timedOut ? Outcome::timedOut : outcomeOf(step);
    }
    sqlite().reset(statement);
    if (m_prepared.size() == keptStatements) {
        sqlite().finalize(m_prepared.front().statement);
        m_prepared.erase(m_prepared.begin());
    }
    m_prepared.push_back({sql, statement});
    return Outcome::done;
}

SQLiteReader::Outcome SQLiteReader::checkTables(std::initializer_list<std::string_view> names)
{
    std::vector<std::string> tables;
    const Outcome outcome = run("SELECT name FROM sqlite_schema WHERE type = 'table'", {},
                                [&](const Row& row) { tables.push_back(row.text(0).toStdString()); });
    if (outcome != Outcome::done) {
        return outcome;
    }
    for (const std::string_view name : names) {
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const std::string& table) { return sameName(table, name); })) {
            return Outcome::failed;
        }
    }
    return Outcome::done;
}

qint64 SQLiteReader::Row::int64(int column) const
{
    return sqlite().columnInt64(m_statement, column);
}

bool SQLiteReader::Row::isNull(int column) const
{
    return sqlite().columnType(m_statement, column) == SQLITE_NULL;
}

QString SQLiteReader::Row::text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite().columnText(m_statement, column));
    return text ? QString::fromUtf8(text, qsizetype(std::strlen(text))) : QString();
}

std::optional<QByteArray> SQLiteReader::Row::blob(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    const void* bytes = sqlite().columnBlob(m_statement, column);
    const int size = sqlite().columnBytes(m_statement, column);
    return QByteArray(static_cast<const char*>(bytes), size);
}
