#pragma once

#include "Values/IncomingMessage.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// A local database that a LocalWatcher polls (the Messages database, Apple Mail's index). Every call
// but the construction happens on the watcher's queue, so implementations need no lock.
class LocalStore {
public:
    // Where stores and watchers take the current time from; tests pass a clock of their own.
    using Clock = std::function<QDateTime()>;
    static QDateTime systemNow() { return QDateTime::currentDateTimeUtc(); }

    virtual ~LocalStore() = default;

    // The display name used in status texts ("Messages", "Apple Mail").
    virtual QString name() const = 0;
    // The read cursor; its meaning belongs to the store.
    virtual qint64 position() const = 0;
    // Opens or reopens the database and places the cursor so that the following reads return the
    // messages dated from `since` on. Absent on success, else a short status text for the user.
    // Throws SQLiteReader::Failure when the database is there but busy or locked by its writer: that
    // is a passing read failure, not a problem the user has to act on.
    virtual std::optional<QString> open(const QDateTime& since) = 0;
    // The messages that arrived since the previous read (or the open), advancing the cursor. Throws
    // SQLiteReader::Failure when the database cannot be read.
    virtual std::vector<IncomingMessage> newMessages() = 0;
    // Releases the database handle; a later open() opens it again.
    virtual void close() = 0;
};
