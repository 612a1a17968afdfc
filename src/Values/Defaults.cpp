#include "Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cmath>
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

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty()) {
        return true;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QVariant value = decode(it.value());
        if (value.isValid()) {
            map.insert(it.key(), value);
        }
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    // The file holds the mail accounts and dismissed messages: readable by its owner only.
    if (auto* file = qobject_cast<QFileDevice*>(&device)) {
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QJsonValue value = encode(it.value());
        if (!value.isUndefined()) {
            object.insert(it.key(), value);
        }
    }
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

} // namespace

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, jsonFormat())), m_path(filePath),
      m_watcher(new QFileSystemWatcher(this))
{
    m_known = fileStamp();
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, &Defaults::noticeFile);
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

void Defaults::wrote(const FileStamp& before)
{
    m_readStamp.reset();
    // Someone else wrote the file since this store last knew it, and our write (synced over it)
    // took theirs in: it is still reported, once the events have settled.
    if (before != m_known) {
        m_writtenElsewhere = true;
        m_settle.start();
    }
    m_known = fileStamp();
    watch();
}

void Defaults::noticeFile()
{
    watch();
    const FileStamp now = fileStamp();
    const bool elsewhere = std::exchange(m_writtenElsewhere, false);
    if (now == m_known && !elsewhere) {
        return; // our own write, or a touch of the folder that left the file alone
    }
    m_known = now;
    emit changedElsewhere();
}

Defaults::~Defaults() = default;

Defaults& Defaults::standard()
{
    static Defaults* store = new Defaults(standardPath());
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
    // Another process (a command-line mode) may have written the file since the last read. The
    // interface reads hundreds of values a second, and QSettings::sync() would take the file's time
    // through the local time zone on each: one stat(2) says whether there is anything to sync. The
    // stamp is taken before syncing, so a write landing meanwhile is synced on the next read.
    const FileStamp now = fileStamp();
    if (now != m_readStamp) {
        m_settings->sync();
        m_readStamp = now;
    }
    return m_settings->value(key);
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
    const FileStamp before = fileStamp();
    m_settings->setValue(key, value);
    m_settings->sync();
    wrote(before);
    emit changed(key);
}

void Defaults::remove(const QString& key)
{
    const FileStamp before = fileStamp();
    m_settings->remove(key);
    m_settings->sync();
    wrote(before);
    emit changed(key);
}

void Defaults::sync()
{
    m_settings->sync();
    m_readStamp.reset();
}

bool Defaults::ok() const
{
    return m_settings->status() == QSettings::NoError;
}
