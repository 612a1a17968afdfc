/*
 * Reads new inbox messages from Apple Mail's own files. open picks the data folder with the
 * highest "V" number, opens its Envelope Index through SQLiteReader, checks the tables and that an
 * inbox exists, and only then resets the cursor, the since-date and the waiting set. newMessages
 * first reads again the rows still waiting for their file, then the rows above the cursor up to
 * the table's current maximum, and moves the cursor there. readRows builds each message from the
 * .emlx file that body finds, or from the index's columns while that file is missing, and records
 * such a row in m_waiting until its deadline.
 */
#include "AppleMailStore.h"

#include "System/RegularFile.h"
#include "Values/SourceTexts.h"

#include <VarnoletCore/MIME.h>
#include <VarnoletCore/URL.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

// Matches mailbox URLs whose last path part is "inbox" in any letter case; open uses it to count
// inboxes and readRows to filter rows.
const std::string inboxCondition = "lower(url) LIKE '%/inbox'";

// The row callback in readRows relies on this column order: 0 ROWID, 1 date received in seconds, 2
// sender address, 3 sender comment, 4 subject with its prefix, 5 summary, 6 mailbox URL. The
// caller's condition follows WHERE.
const std::string rowsHead =
    "SELECT m.ROWID, m.date_received, COALESCE(a.address, ''), COALESCE(a.comment, ''),\n"
    "       COALESCE(m.subject_prefix, '') || COALESCE(s.subject, ''), "
    "COALESCE(y.summary, ''), b.url\n"
    "FROM messages m JOIN mailboxes b ON b.ROWID = m.mailbox\n"
    "LEFT JOIN addresses a ON a.ROWID = m.sender LEFT JOIN subjects s ON s.ROWID = m.subject\n"
    "LEFT JOIN summaries y ON y.ROWID = m.summary\n"
    "WHERE ";

// The number of a data folder name: "V" and decimal digits. Kept as its digits without leading
// zeros, so numbers of any length compare without overflowing.
std::optional<QString> versionNumber(const QString& name)
{
    // "V10" and "V010" both give "10"; "V" alone, "v10" and "V1a" give nothing.
    if (name.size() < 2 || name[0] != QLatin1Char('V')) {
        return std::nullopt;
    }
    for (qsizetype i = 1; i < name.size(); ++i) {
        if (name[i] < QLatin1Char('0') || name[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    // Stops one short of the end so that an all-zero number keeps one digit: "V000" gives "0".
    qsizetype first = 1;
    while (first < name.size() - 1 && name[first] == QLatin1Char('0')) {
        ++first;
    }
    return name.mid(first);
}

bool numberLess(const QString& a, const QString& b)
{
    // With leading zeros gone, a longer digit string is the larger number; strings of equal length
    // compare digit by digit, so "9" < "10" < "11".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// A host or path component as a folder name, or nothing when it would name another place.
std::optional<QString> folderName(const std::string& decoded)
{
    // Refuses empty, "." and "..", which would stay in or climb out of the parent folder, and any
    // "/" or NUL that would split the name into other path parts.
    if (decoded.empty() || decoded == "." || decoded == ".." || decoded.find('/') != std::string::npos ||
        decoded.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return QString::fromStdString(decoded);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

QString AppleMailStore::rootPath()
{
    return QDir::homePath() + QStringLiteral("/Library/Mail");
}

// m_since lies far in the past until open sets it.
AppleMailStore::AppleMailStore(QString name, QString root, Clock now)
    : m_name(std::move(name)), m_root(std::move(root)), m_now(std::move(now)),
      m_since(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC))
{
}

AppleMailStore::~AppleMailStore() = default;

std::optional<QString> AppleMailStore::open(const QDateTime& since)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(QFile::encodeName(m_root).toStdString(), error);
    // A missing Mail folder means no account was ever set up; any other listing error means the
    // folder cannot be read.
    if (error) {
        return error == std::errc::no_such_file_or_directory ? SourceTexts::addAccountInMail()
                                                             : SourceTexts::cannotOpenDatabase();
    }
    // The highest number wins; equal numbers ("V10", "V010") are decided by name, since the order in
    // which the folder lists them is not fixed.
    std::optional<std::pair<QString, QString>> chosen; // number, name
    // Entries "V9", "V10" and "V010" give 9, 10 and 10: "V10" beats "V9" by length, and of the two
    // tens "V010" wins because it sorts first by name. Entries without a number are skipped.
    for (const auto& entry : entries) {
        const QString name = QFile::decodeName(entry.path().filename().c_str());
        const auto number = versionNumber(name);
        if (!number) {
            continue;
        }
        if (!chosen || numberLess(chosen->first, *number) ||
            (chosen->first == *number && name < chosen->second)) {
            chosen = std::pair(*number, name);
        }
    }
    if (!chosen) {
        return SourceTexts::addAccountInMail();
    }
    const QString version = m_root + QLatin1Char('/') + chosen->second;
    const QString index = version + QStringLiteral("/MailData/Envelope Index");
    // A data folder without its index counts as no account set up yet.
    if (!QFileInfo::exists(index)) {
        return SourceTexts::addAccountInMail();
    }
    auto reader = SQLiteReader::open(index);
    if (!reader) {
        return SourceTexts::cannotOpenDatabase();
    }
    const auto tables = reader->checkTables({"mailboxes", "messages", "addresses", "subjects", "summaries"});
    // Outcomes for which isPassing holds are thrown as SQLiteReader::Failure rather than turned
    // into a text for the user; any other outcome than done means a table cannot be read.
    if (SQLiteReader::isPassing(tables)) {
        throw SQLiteReader::Failure();
    }
    if (tables != SQLiteReader::Outcome::done) {
        return SourceTexts::cannotRead(m_name);
    }
    std::optional<qint64> inboxes;
    // value_or keeps the first row's count; a query that yields no row leaves inboxes empty, which
    // counts as a failed read below.
    const auto outcome =
        reader->run("SELECT COUNT(*) FROM mailboxes WHERE " + inboxCondition, {},
                    [&](const SQLiteReader::Row& row) { inboxes = inboxes.value_or(row.int64(0)); });
    if (SQLiteReader::isPassing(outcome)) {
        throw SQLiteReader::Failure();
    }
    if (outcome != SQLiteReader::Outcome::done || !inboxes) {
        return SourceTexts::cannotRead(m_name);
    }
    if (*inboxes <= 0) {
        return SourceTexts::addAccountInMail();
    }
    // State changes only after every check has passed, so a failed open leaves the previous
    // database and cursor as they were. The cursor restarts at 0, so the first read covers the
    // whole table, still limited by since and newMessagesPerRead.
    m_version = version;
    m_db = std::move(reader);
    m_since = since;
    m_position = 0;
    m_waiting.clear();
    return std::nullopt;
}

std::vector<IncomingMessage> AppleMailStore::newMessages()
{
    // Nothing to read before a successful open or after close.
    if (!m_db || !m_version) {
        return {};
    }
    std::optional<qint64> maximum;
    // An empty table gives 0 through COALESCE; if no row comes back at all, the cursor stays where
    // it is.
    if (m_db->run("SELECT COALESCE(MAX(ROWID), 0) FROM messages", {}, [&](const SQLiteReader::Row& row) {
            maximum = maximum.value_or(row.int64(0));
        }) != SQLiteReader::Outcome::done) {
        throw SQLiteReader::Failure();
    }
    const qint64 highest = maximum.value_or(m_position);

    const QDateTime now = m_now();
    // Rows whose wait has run out are dropped first, so they are not read or delivered again.
    std::erase_if(m_waiting, [&](const auto& entry) { return entry.second <= now; });

    std::vector<IncomingMessage> messages;
    if (!m_waiting.empty()) {
        std::string rows;
        for (const auto& [rowID, deadline] : m_waiting) {
            // The ROWIDs are integers from the map, so they go into the SQL as text.
            rows += (rows.empty() ? "" : ",") + std::to_string(rowID);
        }
        // No limit here; readRows skips the rows whose file is still missing, so only those whose
        // file has appeared come back, now with parsed content.
        messages = readRows("m.ROWID IN (" + rows + ")", "", {}, now);
    }
    // Cursor 100 and highest 250 read rows 101 to 250 but keep only the 60 with the newest dates;
    // the cursor still moves to 250. The upper bound is the maximum read above, so rows added in
    // the meantime are left for the next call.
    auto fresh = readRows("m.ROWID > ?1 AND m.ROWID <= " + std::to_string(highest),
                          "LIMIT " + std::to_string(newMessagesPerRead), {m_position}, now);
    m_position = highest;
    // Messages that were waiting come before the fresh ones.
    messages.insert(messages.end(), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
    return messages;
}

std::vector<IncomingMessage> AppleMailStore::readRows(const std::string& condition, const std::string& limit,
                                                      std::initializer_list<qint64> parameters,
                                                      const QDateTime& now)
{
    // The since-date is cut to whole seconds because date_received holds seconds; deleted rows and
    // rows outside an inbox are left out of both kinds of read.
    const std::string sql = rowsHead + condition + " AND m.deleted = 0 AND m.date_received > " +
                            std::to_string(m_since.toMSecsSinceEpoch() / 1000) + " AND " + inboxCondition +
                            "\nORDER BY m.date_received DESC " + limit;
    std::vector<IncomingMessage> newestFirst;
    const auto outcome = m_db->run(sql, parameters, [&](const SQLiteReader::Row& row) {
        const qint64 rowID = row.int64(0);
        IncomingMessage message{QString(),
                                QString(),
                                QString(),
                                QString(),
                                QStringLiteral("applemail"),
                                m_name,
                                QDateTime::fromSecsSinceEpoch(row.int64(1), Qt::UTC),
                                true,
                                {},
                                QString::number(rowID)};
        // Once the file is found, the parsed MIME content replaces the index's columns and the row
        // leaves the waiting set; this second delivery carries the same id, the ROWID as text.
        if (const auto bytes = body(rowID, row.text(6), *m_version)) {
            const auto mail =
                VarnoletCore::MIME::parse(std::string_view(bytes->constData(), size_t(bytes->size())));
            m_waiting.erase(rowID);
            message.text = QString::fromStdString(mail.text);
            message.subject = QString::fromStdString(mail.subject);
            message.senderName = QString::fromStdString(mail.fromName);
            message.senderID = QString::fromStdString(mail.fromAddress);
            message.links = mail.links;
        } else if (!m_waiting.contains(rowID)) {
            m_waiting[rowID] = now.addSecs(waitSeconds);
            message.text = row.text(5);
            message.subject = row.text(4);
            message.senderName = row.text(3);
            message.senderID = row.text(2);
        } else {
            return; // delivered from the index already; its file is still missing
        }
        newestFirst.push_back(std::move(message));
    });
    if (outcome != SQLiteReader::Outcome::done) {
        throw SQLiteReader::Failure();
    }
    // Rows arrive newest first; reversing them hands them over oldest first.
    return {std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend())};
}

void AppleMailStore::close()
{
    // Only the database is released; newMessages returns nothing until the next open.
    m_db.reset();
}

std::optional<QString> AppleMailStore::mailboxFolder(const QString& mailboxURL, const QString& version)
{
    const auto url = VarnoletCore::URL::parse(mailboxURL.toStdString());
    // Without a host there is no first folder below the data folder, so nothing is found.
    if (!url || !url->host()) {
        return std::nullopt;
    }
    const auto host = folderName(*url->host());
    if (!host) {
        return std::nullopt;
    }
    QString folder = version + QLatin1Char('/') + *host;
    // Split before decoding, so an encoded "/" stays inside its component (and is refused there).
    const QString path = QString::fromStdString(url->percentEncodedPath());
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const auto name = folderName(VarnoletCore::URL::percentDecoded(component.toStdString()));
        if (!name) {
            return std::nullopt;
        }
        // Host "ab" and path "/Inbox/Work" under data folder D give "D/ab/Inbox.mbox/Work.mbox".
        folder += QLatin1Char('/') + *name + QStringLiteral(".mbox");
    }
    return folder;
}

QString AppleMailStore::messagesFolder(qint64 rowID)
{
    QString folder = QStringLiteral("Data");
    // ROWID 999 gives "Data/Messages", since 999 / 1000 is 0; ROWID 12345 gives
    // "Data/2/1/Messages".
    for (qint64 rest = rowID / 1000; rest > 0; rest /= 10) {
        folder += QLatin1Char('/') + QString::number(rest % 10);
    }
    return folder + QStringLiteral("/Messages");
}

std::optional<QByteArray> AppleMailStore::body(qint64 rowID, const QString& mailboxURL,
                                               const QString& version)
{
    const auto folder = mailboxFolder(mailboxURL, version);
    if (!folder) {
        return std::nullopt;
    }
    const QDir mailbox(*folder);
    const QString below = messagesFolder(rowID) + QLatin1Char('/') + QString::number(rowID);
    const QStringList entries =
        mailbox.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    // Each entry of the mailbox folder, hidden ones included, is tried in name order as the folder
    // above "Data"; the first complete message wins, and a plain ".emlx" is tried before a
    // ".partial.emlx".
    for (const QString& entry : entries) {
        for (const char* suffix : {".emlx", ".partial.emlx"}) {
            // Mail's folders are any program's to change: a FIFO here must not park the reading thread.
            RegularFile file =
                RegularFile::open(mailbox.filePath(entry + QLatin1Char('/') + below + QLatin1String(suffix)));
            const std::optional<QByteArray> bytes = file.read(maxFileBytes);
            // No bytes, or none at all read, moves on to the next candidate.
            if (!bytes || bytes->isEmpty()) {
                continue;
            }
            if (auto result = message(*bytes)) {
                return result;
            }
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> AppleMailStore::message(const QByteArray& emlx)
{
    // The first line holds the message's byte count, with blanks or tabs around it and an optional
    // plus sign: "  +42 " gives 42.
    const qsizetype lineEnd = emlx.indexOf('\n');
    if (lineEnd < 0) {
        return std::nullopt;
    }
    const char* first = emlx.constData();
    const char* last = first + lineEnd;
    while (first < last && isBlank(*first)) {
        ++first;
    }
    while (last > first && isBlank(last[-1])) {
        --last;
    }
    if (first < last && *first == '+') {
        ++first; // from_chars takes a minus sign but not a plus sign
    }
    qint64 length = 0;
    const auto [end, error] = std::from_chars(first, last, length);
    // Refuses trailing characters ("42x"), an empty line and a negative count.
    if (error != std::errc() || end != last || first == last || length < 0) {
        return std::nullopt;
    }
    const QByteArray rest = emlx.mid(lineEnd + 1);
    // A count of 42 with 50 bytes after the first line gives the first 42; the bytes after them
    // are not part of the message.
    if (rest.size() >= length) {
        return rest.left(qsizetype(length));
    }
    // With fewer bytes than the count, the file is either still growing or was cut off at
    // maxFileBytes; only a read that reached the limit returns what it has.
    if (emlx.size() >= maxFileBytes) {
        return rest; // the read was cut short; the message goes on beyond it
    }
    return std::nullopt; // still being written
}
