#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// The application's preference store: typed values by key, kept in one JSON file per user
// (~/.config/Varnolet/Varnolet.json, mode 0600) in a form of our own that keeps every value's type
// between processes (QSettings' INI format turns a one-item list into a string).
//
// Registered defaults answer reads of keys that hold no value; they live in memory only and are
// never written. Reads are never cached by callers: every reader asks the store afresh, and the
// store picks up what another process (the command-line modes) wrote since.
//
// Stored types: bool, integer (qint64), double, string, string list, data (bytes) and date.
// A value read with the wrong accessor counts as absent (the registered default, else empty).
// Use from the main thread.
//
// Several processes write the file. Every write takes the file's lock (Varnolet.json.lock, the
// lock QSettings takes too), reads the file afresh under it, applies this store's pending changes
// to what it read, and replaces the file by a rename: a change made elsewhere meanwhile is kept,
// and an update() sees the value as it is at that moment. The lock is only ever tried from the
// main thread; while another process holds it, the changes wait and are tried again from the event
// loop (reads answer them meanwhile).
//
// A write that fails (a full or read-only disk, a lock path that is no file) keeps the changes
// pending: they are tried again at the next change, a few times a minute while the event loop runs, and
// at its end, and land once the file can be written. saveFailure() says why meanwhile, and standard
// error says it once.
//
// The file is made readable by its owner alone whenever it is read (it holds the mail accounts).
//
// A file that cannot be read is never written over. It may be half written by a program that
// rewrites it in place, so it is read again a few times within about a second, while the values
// last read stay; a file still unreadable then is damaged: it is renamed beside itself
// (Varnolet.json.damaged, replacing an older one; through a symbolic link, the file it leads to is
// renamed beside itself and the link stays), standard error says so once, and the values last read
// (none, when the file was damaged from the start) are written in its place.
//
// The store watches the file's folder (the file is replaced by a rename on every write, so a watch
// on the file alone would end at the first one) and says changedElsewhere() when the file changed
// and the change was not this store's own write.
class QFileSystemWatcher;

class Defaults : public QObject {
    Q_OBJECT
public:
    // How long after the last change seen in the file's folder the store looks at the file: a
    // rename into place comes as several changes, taken together.
    static constexpr std::chrono::milliseconds noticeDelay{50};
    // How often, while the event loop runs, changes that could not be written are tried again.
    static constexpr std::chrono::milliseconds failedRetryDelay{20'000};

    // A store over the given file (tests); the file and its folder are created on the first write.
    explicit Defaults(const QString& filePath, QObject* parent = nullptr);
    // Writes what is still pending (flush()).
    ~Defaults() override;

    // The user's own store, created on first use; what it holds pending is written when the
    // application's event loop ends.
    static Defaults& standard();
    static QString standardPath();

    void registerDefaults(const QVariantMap& defaults);

    bool contains(const QString& key) const; // a stored value, not a registered default
    QVariant object(const QString& key) const;

    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    QStringList stringList(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // A change of one value computed from the value as the file holds it when the change is written
    // (an invalid QVariant when absent; an invalid result removes the key). It may be computed more
    // than once: reads before the write apply it to the values last read.
    using Change = std::function<QVariant(const QVariant& current)>;
    void update(const QString& key, Change change);

    // Writes the pending changes now, waiting on the lock and on an unreadable file's settling (a
    // damaged one is moved aside first). For the command-line modes and the end of the application,
    // never while its event loop runs. Returns why the file could not be written, if it could not.
    std::optional<QString> flush();
    // Forgets the changes not written yet: reads answer what the file held when last read.
    void revert();
    // False while the file cannot be read, or after a write failed.
    bool ok() const;
    // Why the changes could not be written, in a few plain words ("the disk is full"), from a failed
    // write until the next one that goes well; nothing otherwise.
    std::optional<QString> saveFailure() const;
    // The keys whose changes are not written yet, each once, in the order they were first changed.
    QStringList pendingKeys() const;
    // Why the file could not be opened and read at the last look, as a whole sentence, while that
    // lasts (a damaged file is not this: it is kept aside); nothing otherwise.
    std::optional<QString> readFailure() const;
    // Tests: how often a failed write is tried again (failedRetryDelay).
    void setFailedRetryDelay(std::chrono::milliseconds delay);
    // The path a damaged file is moved to.
    QString damagedPath() const;

signals:
    // A key changed through this store (not through another process).
    void changed(const QString& key);
    // The file was written by someone else (another process, another store on the same file):
    // what it holds now is read on the next read.
    void changedElsewhere();
    // saveFailure() changed.
    void saveFailureChanged();

private:
    // What stat(2) says of the file: another process's write (a new file renamed into place, or
    // the same file rewritten) changes it.
    struct FileStamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Pending {
        QString key;
        Change change;
    };
    enum class Outcome { done, busy, unreadable, failed };

    FileStamp fileStamp() const;
    static FileStamp stampOf(const struct stat& status);
    // The reading made the file its owner's alone (its `status` after that), and the stamp seen
    // before the reading (`seen`) was of the same file: the store's own change is not taken for
    // another's.
    void followTightening(const struct stat& status, FileStamp& seen) const;
    void watch();
    void noticeFile();
    // Reads the file when it changed since the last read; an unreadable one leaves the values as
    // they were and starts the settling.
    void refresh() const;
    // One try at writing (or, with nothing pending, at reading) under the lock. `damageSettled`:
    // the file has been unreadable long enough to count as damaged. Says saveFailureChanged() when
    // the try changed saveFailure().
    Outcome commit(bool wait, bool damageSettled);
    // The try itself.
    Outcome commitLocked(bool wait, bool damageSettled);
    Outcome writeLocked(const QVariantMap& base);
    // Records why the file could not be written (`why`: plain words) or, empty, that it was.
    void setFailure(const QString& why);
    // The whole sentence for the failure recorded, as flush() and standard error give it.
    QString writeError() const;
    // Says on standard error why the changes could not be written, once for each reason.
    void logFailure();
    // Renames the unreadable file aside and says so on standard error; false when it could not.
    bool moveAside();
    // What to do after a try made from the event loop.
    void follow(Outcome outcome);
    void retry();
    void announceIfElsewhere(const FileStamp& seen);
    QVariant stored(const QString& key) const;
    QVariant lookup(const QString& key) const;

    QString m_path;
    QVariantMap m_registered;
    // The values the file held when last read (or written) well.
    mutable QVariantMap m_values;
    std::vector<Pending> m_pending;
    // The file as it was at the last read; none before the first.
    mutable std::optional<FileStamp> m_readStamp;
    // The last read found the file unreadable (or emptied while it held values); how many of the
    // settling's re-reads have been made since.
    mutable bool m_unreadable = false;
    // Why the last read could not open or read the file at all; empty when it could.
    mutable QString m_readFailure;
    mutable int m_settleTries = 0;
    // The file as this store last left it or last reported it.
    mutable FileStamp m_known;
    // Why the last write failed, in plain words (empty after one that went well); and the last
    // failure standard error heard of.
    QString m_failureReason;
    QString m_loggedFailure;
    QFileSystemWatcher* m_watcher;
    // Renaming a new file into place comes as several events; they are taken together.
    QTimer m_settle;
    // The next try at a write the lock held up, or the next re-read of an unreadable file.
    mutable QTimer m_retry;
    int m_busyTries = 0;
    // The next try at changes a failed write left pending.
    QTimer m_failedRetry;
};
