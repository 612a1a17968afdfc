#include "Defaults.h"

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
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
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
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {Contents::State::inaccessible, {}, file.errorString()};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {Contents::State::inaccessible, {}, file.errorString()};
    }
    if (bytes.trimmed().isEmpty()) {
        return {Contents::State::empty, {}, {}};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {Contents::State::unparseable, {}, {}};
    }
    Contents contents{Contents::State::read, {}, {}};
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
    connect(&m_settle, &QTimer::timeout, this, &Defaults::noticeFile);
    connect(&m_retry, &QTimer::timeout, this, &Defaults::retry);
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

Defaults::Outcome Defaults::commit(bool wait, bool damageSettled)
{
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    QLockFile lock(m_path + QStringLiteral(".lock"));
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
        const QString why = lock.error() == QLockFile::PermissionError
                                ? QStringLiteral("you don’t have permission to write in its folder")
                            : !QFileInfo(info.absolutePath()).isDir()
                                ? QStringLiteral("“%1” is not a folder").arg(info.absolutePath())
                                : QStringLiteral("its lock file could not be made");
        m_writeError = savingFailure(m_path, why);
        return Outcome::failed;
    }
    // Read again under the lock: what another process wrote up to now is the base of ours, and
    // its write is announced whether or not one of our reads took it in already.
    const FileStamp before = fileStamp();
    Contents contents = readContents(m_path);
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
        m_writeError = savingFailure(m_path, contents.reason);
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
        m_writeError.clear();
        return Outcome::done;
    }
    QSaveFile file(m_path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        // The file holds the mail accounts and dismissed messages: readable by its owner only.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        written = file.write(encodeAll(merged)) >= 0 && file.commit();
    }
    if (!written) {
        m_writeError = savingFailure(m_path, file.errorString());
        return Outcome::failed;
    }
    m_pending.clear();
    m_values = std::move(merged);
    m_writeError.clear();
    m_known = fileStamp();
    m_readStamp = m_known;
    watch();
    return Outcome::done;
}

bool Defaults::moveAside()
{
    const QString copy = damagedPath();
    const bool moved = ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(copy).constData()) == 0;
    const QString line =
        moved ? QStringLiteral("Varnolet: the settings in “%1” could not be read; the file was kept as “%2”.")
                    .arg(m_path, copy)
              : QStringLiteral("Varnolet: the settings in “%1” could not be read, nor kept aside (%2); nothing "
                               "is written over them.")
                    .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!moved) {
        m_writeError = savingFailure(m_path, QStringLiteral("it could not be read, nor kept aside"));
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
    case Outcome::failed:
        m_busyTries = 0;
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
            return m_writeError;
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
    m_pending.clear();
}

QString Defaults::damagedPath() const
{
    return m_path + QStringLiteral(".damaged");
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
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] { made->flush(); });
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
    return !m_unreadable && m_writeError.isEmpty();
}
