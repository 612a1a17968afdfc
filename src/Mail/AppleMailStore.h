#pragma once

#include "Messages/LocalStore.h"
#include "Messages/SQLiteReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <optional>

// The mails the Apple Mail application has already downloaded: new inbox messages are picked from
// its index database ("MailData/Envelope Index" in the data folder with the highest "V" number) and
// read from their ".emlx" message files. A message whose file is not written yet is delivered at
// once from the index's own columns and looked for again during 60 seconds; once its file shows up
// it is delivered a second time, with the same message id and the parsed content.
//
// The cursor is the highest ROWID of Mail's message table already handled; a read hands over at most
// the 60 newest new inbox messages (plus the waiting ones) and moves the cursor to the table's
// highest ROWID.
class AppleMailStore : public LocalStore {
public:
    static constexpr qsizetype maxFileBytes = 262'144;
    static constexpr int newMessagesPerRead = 60;
    static constexpr qint64 waitSeconds = 60;

    // "~/Library/Mail" under the user's home folder.
    static QString rootPath();

    explicit AppleMailStore(QString name = QStringLiteral("Apple Mail"), QString root = rootPath(),
                            Clock now = LocalStore::systemNow);
    ~AppleMailStore() override;

    QString name() const override { return m_name; }
    qint64 position() const override { return m_position; }
    // "Add an account in Mail" without a Mail folder, data folder, index or inbox; "Can't open the
    // database" when the Mail folder cannot be listed or the index not opened; "Can't read Apple
    // Mail" when a table it reads is not a table or the inbox count fails. A database its writer
    // holds locked, or a statement past its budget, throws SQLiteReader::Failure.
    std::optional<QString> open(const QDateTime& since) override;
    std::vector<IncomingMessage> newMessages() override;
    void close() override;

    // The chosen data folder while open.
    const std::optional<QString>& version() const { return m_version; }

    // The message bytes of the ROWID's file below the mailbox's folder in the data folder, or
    // nothing when no complete file is found. A mailbox URL whose host or path would lead out of the
    // data folder finds nothing.
    static std::optional<QByteArray> body(qint64 rowID, const QString& mailboxURL, const QString& version);

    // The folder of a mailbox: the data folder, the URL's host, then each path component with
    // ".mbox" appended. Nothing without a host, or when a part is ".", "..", holds a "/" or a NUL
    // once percent-decoded.
    static std::optional<QString> mailboxFolder(const QString& mailboxURL, const QString& version);

    // Where a message file lies below a mailbox's subfolder, without its name: "Data", the digits of
    // ROWID / 1000 last digit first, "Messages" (ROWID 1234567 gives "Data/4/3/2/1/Messages").
    static QString messagesFolder(qint64 rowID);

    // The message inside the bytes read from a message file: its first line holds the length. Nothing
    // when that is not a number, or when the file holds fewer bytes and was not cut short by the read
    // limit (it is still being written).
    static std::optional<QByteArray> message(const QByteArray& emlx);

private:
    std::vector<IncomingMessage> readRows(const std::string& condition, const std::string& limit,
                                          std::initializer_list<qint64> parameters, const QDateTime& now);

    QString m_name;
    QString m_root;
    Clock m_now;
    qint64 m_position = 0;
    std::optional<QString> m_version;
    std::unique_ptr<SQLiteReader> m_db;
    QDateTime m_since;
    std::map<qint64, QDateTime> m_waiting; // ROWID of a message seen without its file → give up after
};
