#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <optional>

// The application's preference store: typed values by key, kept in one JSON file per user
// (~/.config/Varnolet/Varnolet.json, mode 0600) through a QSettings format of our own that keeps
// every value's type between processes (QSettings' INI format turns a one-item list into a string).
//
// Registered defaults answer reads of keys that hold no value; they live in memory only and are
// never written. Reads are never cached by callers: every reader asks the store afresh, and the
// store picks up what another process (the command-line modes) wrote since.
//
// Stored types: bool, integer (qint64), double, string, string list, data (bytes) and date.
// A value read with the wrong accessor counts as absent (the registered default, else empty).
// Use from the main thread.
//
// The store watches the file's folder (the file is replaced by a rename on every write, so a watch
// on the file alone would end at the first one) and says changedElsewhere() when the file changed
// and the change was not this store's own write.
class QFileSystemWatcher;

class Defaults : public QObject {
    Q_OBJECT
public:
    // A store over the given file (tests); the file and its folder are created on the first write.
    explicit Defaults(const QString& filePath, QObject* parent = nullptr);
    ~Defaults() override;

    // The user's own store, created on first use.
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

    // Writes pending changes and reloads what another process stored meanwhile.
    void sync();
    // The file's status after the last sync: false when it could not be read or written.
    bool ok() const;

signals:
    // A key changed through this store (not through another process).
    void changed(const QString& key);
    // The file was written by someone else (another process, another store on the same file):
    // what it holds now is read on the next read.
    void changedElsewhere();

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
    FileStamp fileStamp() const;
    void watch();
    // After a write of ours; `before` is the file as it was just before it.
    void wrote(const FileStamp& before);
    void noticeFile();
    QVariant stored(const QString& key) const;
    QVariant lookup(const QString& key) const;

    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    QString m_path;
    // The file as it was when the last read synced; none until then and after every write.
    mutable std::optional<FileStamp> m_readStamp;
    // The file as this store last left it or last reported it.
    FileStamp m_known;
    // Another writer's change that one of our writes took in before it was noticed.
    bool m_writtenElsewhere = false;
    QFileSystemWatcher* m_watcher;
    // Renaming a new file into place comes as several events; they are taken together.
    QTimer m_settle;
};
