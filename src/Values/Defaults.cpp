#include "Defaults.h"

#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Each value is written as {"type": ..., "value": ...}, so integers stay integers, dates stay dates
// and lists of one string stay lists when another process reads the file.
QJsonValue encode(const QVariant& value)
{
    QJsonObject out;
    switch (value.typeId()) {
    case QMetaType::Bool:
        out["type"] = "bool";
        out["value"] = value.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        out["type"] = "integer";
        out["value"] = QString::number(value.toLongLong()); // exact beyond 2^53
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        out["type"] = "double";
        out["value"] = value.toDouble();
        break;
    case QMetaType::QString:
        out["type"] = "string";
        out["value"] = value.toString();
        break;
    case QMetaType::QStringList:
        out["type"] = "stringList";
        out["value"] = QJsonArray::fromStringList(value.toStringList());
        break;
    case QMetaType::QByteArray:
        out["type"] = "data";
        out["value"] = QString::fromLatin1(value.toByteArray().toBase64());
        break;
    case QMetaType::QDateTime:
        out["type"] = "date";
        out["value"] = value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
        break;
    default:
        return QJsonValue::Undefined;
    }
    return out;
}

QVariant decode(const QJsonValue& stored)
{
    const QJsonObject object = stored.toObject();
    const QString type = object.value("type").toString();
    const QJsonValue value = object.value("value");
    if (type == "bool" && value.isBool()) {
        return value.toBool();
    }
    if (type == "integer" && value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    if (type == "double" && value.isDouble()) {
        return value.toDouble();
    }
    if (type == "string" && value.isString()) {
        return value.toString();
    }
    if (type == "stringList" && value.isArray()) {
        QStringList list;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString()) {
                return QVariant(); // not a list of strings: unusable as a whole
            }
            list.append(item.toString());
        }
        return list;
    }
    if (type == "data" && value.isString()) {
        auto bytes = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        return bytes ? QVariant(*bytes) : QVariant();
    }
    if (type == "date" && value.isString()) {
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    return QVariant();
}

// What reading the file found. A file emptied by a program that rewrites it in place reads as
// `empty`: only the settling tells that from a file left empty on purpose.
struct Contents {
    enum class State { read, absent, empty, unparseable, inaccessible } state = State::absent;
    QVariantMap values;
    QString reason; // why an inaccessible file cannot be read
    // The file was readable by others and is now its owner's alone; what fstat(2) says of it since.
    bool tightened = false;
    struct stat status {};
};

Contents readContents(const QString& path)
{
    // Non-blocking and checked on the descriptor: a FIFO or a device put at the path is refused at
    // once rather than read (or waited on) for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return {Contents::State::inaccessible, {},
                errno == EACCES || errno == EPERM ? QStringLiteral("you don’t have permission to read it")
                                                  : QString::fromLocal8Bit(std::strerror(errno))};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {Contents::State::inaccessible, {}, QStringLiteral("it is not a regular file")};
    }
    // The file holds the mail accounts and the dismissed messages: whoever made it readable by
    // others, it is its owner's alone from the first read on, not only from the next write. A file
    // this user cannot change (another's, a read-only disk) is read as it is.
    bool tightened = false;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0) {
        tightened = ::fstat(fd, &status) == 0;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {Contents::State::inaccessible, {}, file.errorString()};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {Contents::State::inaccessible, {}, file.errorString()};
    }
    Contents contents{Contents::State::read, {}, {}, tightened, status};
    if (bytes.trimmed().isEmpty()) {
        contents.state = Contents::State::empty;
        return contents;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        contents.state = Contents::State::unparseable;
        return contents;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QVariant value = decode(it.value());
        if (value.isValid()) {
            contents.values.insert(it.key(), value);
        }
    }
    return contents;
}

QByteArray encodeAll(const QVariantMap& values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonValue value = encode(it.value());
        if (!value.isUndefined()) {
            object.insert(it.key(), value);
        }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString savingFailure(const QString& path, const QString& why)
{
    return QStringLiteral("The settings file “%1” couldn’t be saved: %2.").arg(path, why);
}

// Why the lock could not be made in `folder`: QLockFile says only "permission" or "unknown", so the
// folder is asked again (a read-only disk, a full one).
QString lockFailure(const QLockFile& lock, const QString& folder)
{
    if (!QFileInfo(folder).isDir()) {
        return QStringLiteral("“%1” is not a folder").arg(folder);
    }
    const QByteArray name = QFile::encodeName(folder);
    if (::access(name.constData(), W_OK) != 0) {
        return WholeFile::reason(errno);
    }
    struct statvfs disk {};
    if (::statvfs(name.constData(), &disk) == 0 && disk.f_bavail == 0) {
        return WholeFile::reason(ENOSPC);
    }
    return lock.error() == QLockFile::PermissionError ? WholeFile::reason(EACCES)
                                                      : QStringLiteral("its lock file could not be made");
}

// Makes `folder` and the folders above it that are missing; returns why it could not, in the plain
// words of a failed save. QDir::mkpath says only that it failed, and the lock file's failure that
// followed blamed the folder for not being one where the disk is read-only or full.
std::optional<QString> makeFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir()) {
        return std::nullopt;
    }
    QString path;
    for (const QString& part : QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (QFileInfo(path).isDir() || ::mkdir(QFile::encodeName(path).constData(), 0777) == 0) {
            continue;
        }
        const int error = errno;
        if (error == EEXIST) {
            if (QFileInfo(path).isDir()) {
                continue; // made meanwhile by another process
            }
            return QStringLiteral("“%1” is not a folder").arg(path);
        }
        if (error == EACCES || error == EPERM) {
            return QStringLiteral("you don’t have permission to make the folder “%1”").arg(path);
        }
        return WholeFile::reason(error);
    }
    return std::nullopt;
}

// QLockFile opens a lock file it finds with a blocking open(2), to read its owner: a FIFO there
// would hold this thread for ever, a device would be read. stat(2) opens nothing.
std::optional<QString> lockPathProblem(const QString& lockPath)
{
    struct stat status {};
    if (::stat(QFile::encodeName(lockPath).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return QStringLiteral("its lock file “%1” is not a regular file").arg(QFileInfo(lockPath).fileName());
    }
    return std::nullopt;
}

// Waits between the re-reads of a file that cannot be read: about a second in all.
constexpr std::array<int, 4> kSettleMs{100, 200, 300, 400};
// The next try at a lock another process holds, from the event loop; and how long a command-line
// mode waits for it.
constexpr int kBusyRetryMs = 10;
constexpr int kLockWaitMs = 10'000;
constexpr int kLockPollMs = 2;
} // namespace

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_path(filePath), m_watcher(new QFileSystemWatcher(this))
{
    m_known = fileStamp();
    m_settle.setSingleShot(true);
    m_settle.setInterval(noticeDelay);
    m_retry.setSingleShot(true);
    m_failedRetry.setSingleShot(true);
    m_failedRetry.setInterval(failedRetryDelay);
    connect(&m_settle, &QTimer::timeout, this, &Defaults::noticeFile);
    connect(&m_retry, &QTimer::timeout, this, &Defaults::retry);
    connect(&m_failedRetry, &QTimer::timeout, this, &Defaults::retry);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    watch();
}

void Defaults::watch()
{
    // The folder, or while it does not exist yet its parent (where it will appear); and the file
    // itself, for a writer that rewrites it in place.
    const QFileInfo file(m_path);
    const QString folder = file.absolutePath();
    QStringList wanted;
    if (QFileInfo(folder).isDir()) {
        wanted << folder;
        if (file.exists()) {
            wanted << file.absoluteFilePath();
        }
    } else if (const QString parent = QFileInfo(folder).absolutePath(); QFileInfo(parent).isDir()) {
        wanted << parent;
    }
    // Watched afresh each time: a file replaced by a rename is a new file the old watch does not
    // follow. A change between the two calls is still seen, by the stamp compared after them.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    if (!watched.isEmpty()) {
        m_watcher->removePaths(watched);
    }
    if (!wanted.isEmpty()) {
        m_watcher->addPaths(wanted);
    }
}

void Defaults::announceIfElsewhere(const FileStamp& seen)
{
    if (seen != m_known) {
        m_known = seen;
        // From the event loop: the announcement may come out of a write whose caller is still
        // changing its own state.
        QMetaObject::invokeMethod(this, &Defaults::changedElsewhere, Qt::QueuedConnection);
    }
}

void Defaults::noticeFile()
{
    watch();
    refresh();
    // A file that cannot be read is not announced until it can be (or was moved aside): meanwhile
    // readers keep the values last read.
    if (!m_unreadable && m_readStamp) {
        announceIfElsewhere(*m_readStamp);
    }
}

void Defaults::refresh() const
{
    const FileStamp now = fileStamp();
    if (now == m_readStamp) {
        return;
    }
    m_readStamp = now;
    Contents contents = readContents(m_path);
    m_readFailure = contents.reason;
    if (contents.tightened) {
        followTightening(contents.status, *m_readStamp);
    }
    using State = Contents::State;
    const bool suspect =
        contents.state == State::unparseable || (contents.state == State::empty && !m_values.isEmpty());
    if (suspect) {
        if (!m_unreadable) {
            m_unreadable = true;
            m_settleTries = 0;
            m_retry.start(kSettleMs[0]);
        }
        return;
    }
    m_unreadable = false;
    m_settleTries = 0;
    if (contents.state != State::inaccessible) {
        m_values = std::move(contents.values);
    }
}

void Defaults::followTightening(const struct stat& status, FileStamp& seen) const
{
    const FileStamp after = stampOf(status);
    if (after.device != seen.device || after.inode != seen.inode) {
        return; // replaced between the stat and the open: read again next time
    }
    if (m_known == seen) {
        m_known = after;
    }
    seen = after;
}

Defaults::Outcome Defaults::commit(bool wait, bool damageSettled)
{
    const QString before = m_failureReason;
    const Outcome outcome = commitLocked(wait, damageSettled);
    if (outcome == Outcome::done) {
        setFailure({});
    }
    if (m_failureReason != before) {
        emit saveFailureChanged();
    }
    return outcome;
}

void Defaults::setFailure(const QString& why)
{
    m_failureReason = why;
    if (why.isEmpty()) {
        m_loggedFailure.clear();
    }
}

QString Defaults::writeError() const
{
    return m_failureReason.isEmpty() ? QString() : savingFailure(m_path, m_failureReason);
}

void Defaults::logFailure()
{
    const QString error = writeError();
    if (!error.isEmpty() && error != m_loggedFailure) {
        m_loggedFailure = error;
        std::fprintf(stderr, "Varnolet: %s\n", error.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

Defaults::Outcome Defaults::commitLocked(bool wait, bool damageSettled)
{
    const QFileInfo info(m_path);
    if (const std::optional<QString> why = makeFolder(info.absolutePath())) {
        setFailure(*why);
        return Outcome::failed;
    }
    const QString lockPath = m_path + QStringLiteral(".lock");
    if (const std::optional<QString> problem = lockPathProblem(lockPath)) {
        setFailure(*problem);
        return Outcome::failed;
    }
    QLockFile lock(lockPath);
    // Waiting is bounded: a stuck holder must not hang a command-line mode. Tried often rather than
    // through QLockFile's own wait, whose pauses double up to seconds: an application saving
    // often would get the lock back in each of them.
    bool locked = lock.tryLock(0);
    for (QElapsedTimer waited; wait && !locked && lock.error() == QLockFile::LockFailedError;) {
        if (!waited.isValid()) {
            waited.start();
        } else if (waited.elapsed() > kLockWaitMs) {
            break;
        }
        QThread::msleep(kLockPollMs);
        locked = lock.tryLock(0);
    }
    if (!locked) {
        if (lock.error() == QLockFile::LockFailedError) {
            return Outcome::busy;
        }
        setFailure(lockFailure(lock, info.absolutePath()));
        return Outcome::failed;
    }
    // Read again under the lock: what another process wrote up to now is the base of ours, and
    // its write is announced whether or not one of our reads took it in already.
    FileStamp before = fileStamp();
    Contents contents = readContents(m_path);
    m_readFailure = contents.reason;
    if (contents.tightened) {
        followTightening(contents.status, before);
    }
    using State = Contents::State;
    const bool settled = damageSettled || m_settleTries >= int(kSettleMs.size());
    if (contents.state == State::unparseable && !settled) {
        m_unreadable = true;
        m_readStamp = before;
        return Outcome::unreadable;
    }
    if (contents.state == State::empty && !m_values.isEmpty() && !settled) {
        m_unreadable = true;
        m_readStamp = before;
        return Outcome::unreadable;
    }
    if (contents.state == State::inaccessible) {
        setFailure(contents.reason);
        return Outcome::failed;
    }
    m_unreadable = false;
    m_settleTries = 0;
    if (contents.state == State::unparseable) {
        if (!moveAside()) {
            return Outcome::failed;
        }
        // The values last read well take the damaged file's place, with our changes.
        return writeLocked(m_values);
    }
    announceIfElsewhere(before);
    m_readStamp = before;
    if (m_pending.empty()) {
        m_values = std::move(contents.values);
        return Outcome::done;
    }
    return writeLocked(contents.values);
}

Defaults::Outcome Defaults::writeLocked(const QVariantMap& base)
{
    QVariantMap merged = base;
    for (const Pending& pending : m_pending) {
        const QVariant value = pending.change(merged.value(pending.key));
        if (value.isValid()) {
            merged.insert(pending.key, value);
        } else {
            merged.remove(pending.key);
        }
    }
    // Nothing to change (an absent file with nothing in it stays absent).
    if (merged == base && (fileStamp().exists || merged.isEmpty())) {
        m_pending.clear();
        m_values = std::move(merged);
        return Outcome::done;
    }
    // The file holds the mail accounts and dismissed messages: readable by its owner only. A write
    // that fails leaves the file as it was and the changes pending.
    if (const std::optional<QString> failure = WholeFile::write(
            m_path, encodeAll(merged), QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        setFailure(*failure);
        return Outcome::failed;
    }
    m_pending.clear();
    m_values = std::move(merged);
    m_known = fileStamp();
    m_readStamp = m_known;
    watch();
    return Outcome::done;
}

bool Defaults::moveAside()
{
    // Through a symbolic link (the user's dotfiles), the damaged file is the one it leads to: that
    // is renamed beside itself and written again there, and the link stays.
    const QString damaged = WholeFile::target(m_path);
    const QString copy = damagedPath();
    const bool moved = ::rename(QFile::encodeName(damaged).constData(), QFile::encodeName(copy).constData()) == 0;
    const QString line =
        moved ? QStringLiteral("Varnolet: the settings in “%1” could not be read; the file was kept as “%2”.")
                    .arg(damaged, copy)
              : QStringLiteral("Varnolet: the settings in “%1” could not be read, nor kept aside (%2); nothing "
                               "is written over them.")
                    .arg(damaged, QString::fromLocal8Bit(std::strerror(errno)));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!moved) {
        setFailure(QStringLiteral("it could not be read, nor kept aside"));
        return false;
    }
    m_known = fileStamp();
    m_readStamp = m_known;
    return true;
}

void Defaults::follow(Outcome outcome)
{
    switch (outcome) {
    case Outcome::done:
        m_busyTries = 0;
        m_failedRetry.stop();
        break;
    case Outcome::failed:
        m_busyTries = 0;
        // Said from the event loop: a command-line mode, which runs none, reports the failure
        // itself and ends.
        QMetaObject::invokeMethod(this, &Defaults::logFailure, Qt::QueuedConnection);
        // The disk may get room, the lock path may be cleared: what waits is tried again.
        if (!m_pending.empty() || m_unreadable) {
            m_failedRetry.start();
        }
        break;
    case Outcome::busy:
        // Another process is between its read and its rename, a matter of milliseconds.
        m_busyTries = std::min(m_busyTries + 1, 10);
        m_retry.start(kBusyRetryMs * m_busyTries);
        break;
    case Outcome::unreadable:
        m_busyTries = 0;
        if (!m_retry.isActive()) {
            m_retry.start(kSettleMs[std::min<std::size_t>(m_settleTries, kSettleMs.size() - 1)]);
        }
        break;
    }
}

void Defaults::retry()
{
    if (m_unreadable) {
        // A try the lock held up is no re-read: it does not count towards the settling.
        if (m_busyTries == 0) {
            ++m_settleTries;
        }
        follow(commit(false, m_settleTries >= int(kSettleMs.size())));
        if (!m_unreadable && m_readStamp) {
            announceIfElsewhere(*m_readStamp);
        }
        return;
    }
    if (!m_pending.empty()) {
        follow(commit(false, false));
    }
}

std::optional<QString> Defaults::flush()
{
    m_retry.stop();
    refresh();
    if (m_pending.empty() && !m_unreadable) {
        return std::nullopt;
    }
    for (;;) {
        const bool settled = m_settleTries >= int(kSettleMs.size());
        switch (commit(true, settled)) {
        case Outcome::done:
            return std::nullopt;
        case Outcome::failed:
            return writeError();
        case Outcome::busy:
            return savingFailure(m_path, QStringLiteral("another program holds its lock"));
        case Outcome::unreadable:
            QThread::msleep(kSettleMs[std::min<std::size_t>(m_settleTries, kSettleMs.size() - 1)]);
            ++m_settleTries;
            break;
        }
    }
}

void Defaults::revert()
{
    m_retry.stop();
    m_failedRetry.stop();
    m_pending.clear();
}

QStringList Defaults::pendingKeys() const
{
    QStringList keys;
    for (const Pending& pending : m_pending) {
        if (!keys.contains(pending.key)) {
            keys << pending.key;
        }
    }
    return keys;
}

std::optional<QString> Defaults::readFailure() const
{
    refresh();
    if (m_readFailure.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("The settings file “%1” couldn’t be read: %2.").arg(m_path, m_readFailure);
}

QString Defaults::damagedPath() const
{
    return WholeFile::target(m_path) + QStringLiteral(".damaged");
}

Defaults::~Defaults()
{
    if (!m_pending.empty()) {
        flush();
    }
}

Defaults& Defaults::standard()
{
    static Defaults* store = [] {
        auto* made = new Defaults(standardPath());
        // The store lives as long as the process; what it still holds pending (a write the lock
        // held up) is written when the event loop ends, and a file found unreadable is settled then.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] {
                if (made->flush()) {
                    made->logFailure();
                }
            });
        }
        return made;
    }();
    return *store;
}

QString Defaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Varnolet/Varnolet.json");
}

void Defaults::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        m_registered.insert(it.key(), it.value());
    }
}

Defaults::FileStamp Defaults::fileStamp() const
{
    struct stat status {};
    if (::stat(QFile::encodeName(m_path).constData(), &status) != 0) {
        return {};
    }
    return stampOf(status);
}

Defaults::FileStamp Defaults::stampOf(const struct stat& status)
{
    const auto ns = [](const timespec& time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return {true, quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size), ns(status.st_mtim),
            ns(status.st_ctim)};
}

QVariant Defaults::stored(const QString& key) const
{
    // Another process (a command-line mode) may have written the file since the last read: one
    // stat(2) says whether there is anything to read. The interface reads hundreds of values a
    // second. Changes not written yet answer over what was read.
    refresh();
    QVariant value = m_values.value(key);
    for (const Pending& pending : m_pending) {
        if (pending.key == key) {
            value = pending.change(value);
        }
    }
    return value;
}

bool Defaults::contains(const QString& key) const
{
    return stored(key).isValid();
}

QVariant Defaults::lookup(const QString& key) const
{
    const QVariant value = stored(key);
    return value.isValid() ? value : m_registered.value(key);
}

QVariant Defaults::object(const QString& key) const
{
    return lookup(key);
}

namespace {

// Reads `key` and keeps it only when it has one of the wanted types; otherwise the registered
// default answers, when it has such a type.
template <typename Accept>
QVariant typed(const QVariant& stored, const QVariantMap& registered, const QString& key, Accept accept)
{
    if (stored.isValid() && accept(stored)) {
        return stored;
    }
    const QVariant fallback = registered.value(key);
    return fallback.isValid() && accept(fallback) ? fallback : QVariant();
}

bool isNumber(const QVariant& v)
{
    const int id = v.typeId();
    return id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Double ||
           id == QMetaType::UInt || id == QMetaType::ULongLong;
}

} // namespace

bool Defaults::boolValue(const QString& key) const
{
    const QVariant v = typed(stored(key), m_registered, key,
                             [](const QVariant& v) { return v.typeId() == QMetaType::Bool || isNumber(v); });
    return v.typeId() == QMetaType::Bool ? v.toBool() : v.toDouble() != 0;
}

qint64 Defaults::integer(const QString& key) const
{
    const QVariant v = typed(stored(key), m_registered, key, isNumber);
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (!(d == d)) {
            return 0;
        }
        if (d >= 9.2e18) {
            return std::numeric_limits<qint64>::max();
        }
        if (d <= -9.2e18) {
            return std::numeric_limits<qint64>::min();
        }
        return static_cast<qint64>(d);
    }
    return v.toLongLong();
}

double Defaults::doubleValue(const QString& key) const
{
    return typed(stored(key), m_registered, key, isNumber).toDouble();
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const QVariant v =
        typed(stored(key), m_registered, key, [](const QVariant& v) { return v.typeId() == QMetaType::QString; });
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

QStringList Defaults::stringList(const QString& key) const
{
    return typed(stored(key), m_registered, key,
                 [](const QVariant& v) { return v.typeId() == QMetaType::QStringList; })
        .toStringList();
}

std::optional<QByteArray> Defaults::data(const QString& key) const
{
    const QVariant v = typed(stored(key), m_registered, key,
                             [](const QVariant& v) { return v.typeId() == QMetaType::QByteArray; });
    return v.isValid() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt;
}

std::optional<QDateTime> Defaults::date(const QString& key) const
{
    const QVariant v = typed(stored(key), m_registered, key,
                             [](const QVariant& v) { return v.typeId() == QMetaType::QDateTime; });
    return v.isValid() ? std::optional<QDateTime>(v.toDateTime()) : std::nullopt;
}

void Defaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    update(key, [value](const QVariant&) { return value; });
}

void Defaults::remove(const QString& key)
{
    update(key, [](const QVariant&) { return QVariant(); });
}

void Defaults::update(const QString& key, Change change)
{
    m_pending.push_back({key, std::move(change)});
    // Written at once unless a try is already due (the lock was busy, the file is settling).
    if (!m_retry.isActive()) {
        follow(commit(false, false));
    }
    emit changed(key);
}

bool Defaults::ok() const
{
    return !m_unreadable && m_failureReason.isEmpty();
}

std::optional<QString> Defaults::saveFailure() const
{
    return m_failureReason.isEmpty() ? std::nullopt : std::optional<QString>(m_failureReason);
}

void Defaults::setFailedRetryDelay(std::chrono::milliseconds delay)
{
    m_failedRetry.setInterval(delay);
}
