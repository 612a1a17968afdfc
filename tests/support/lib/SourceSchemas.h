#pragma once

// The tables and columns of other applications' databases that the local stores read, for tests
// that build such a database (with SQLiteFile) in a temporary home folder.

namespace TestSupport {

// Messages' chat.db: the senders and the messages.
inline constexpr const char* messagesSchema =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL);"
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT,"
    " attributedBody BLOB, date INTEGER, handle_id INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0);";

// Mail's "MailData/Envelope Index": mailboxes, senders, subjects, summaries and the messages.
inline constexpr const char* envelopeIndexSchema =
    "CREATE TABLE mailboxes (ROWID INTEGER PRIMARY KEY, url TEXT UNIQUE);"
    "CREATE TABLE addresses (ROWID INTEGER PRIMARY KEY, address TEXT, comment TEXT);"
    "CREATE TABLE subjects (ROWID INTEGER PRIMARY KEY, subject TEXT);"
    "CREATE TABLE summaries (ROWID INTEGER PRIMARY KEY, summary TEXT);"
    "CREATE TABLE messages (ROWID INTEGER PRIMARY KEY, message_id INTEGER, date_received INTEGER,"
    " sender INTEGER, subject_prefix TEXT, subject INTEGER, summary INTEGER, mailbox INTEGER,"
    " deleted INTEGER DEFAULT 0);";

} // namespace TestSupport
