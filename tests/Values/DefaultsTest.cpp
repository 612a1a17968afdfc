#include "Values/Defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "Async.h"
#include "ErrorOutputCapture.h"
#include "NonRegularFiles.h"
#include "PostedEvents.h"
#include "QtPrinters.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

const char* const kChildPath = "VARNOLET_DEFAULTS_CHILD_PATH";
constexpr int kAppends = 100;

QVariantMap sampleValues()
{
    return {
        {"flag", true},
        {"count", qint64(30)},
        {"huge", qint64(9007199254740993)}, // 2^53 + 1: not representable as a double
        {"ratio", 0.25},
        {"name", QString("Ärger")},
        {"oneItemList", QStringList{"only"}},
        {"emptyList", QStringList{}},
        {"bytes", QByteArray("\x00\xff{json}", 8)},
        {"when", QDateTime::fromMSecsSinceEpoch(1718000000250, Qt::UTC)},
    };
}

// Runs in a second process: writes the sample values into the file named by the environment.
TEST(DefaultsChild, WriteSamples)
{
    if (!qEnvironmentVariableIsSet(kChildPath)) {
        GTEST_SKIP() << "only run as the writing process of the round trip";
    }
    Defaults store(qEnvironmentVariable(kChildPath));
    const QVariantMap values = sampleValues();
    for (auto it = values.begin(); it != values.end(); ++it) {
        store.set(it.key(), it.value());
    }
}

// Runs in a second process: appends to the list "list" one item at a time, each a change of the
// list as the file holds it, written at once.
TEST(DefaultsChild, AppendMany)
{
    if (!qEnvironmentVariableIsSet(kChildPath)) {
        GTEST_SKIP() << "only run as the other writer of the race";
    }
    Defaults store(qEnvironmentVariable(kChildPath));
    for (int i = 0; i < kAppends; ++i) {
        const QString item = QStringLiteral("theirs-%1").arg(i);
        store.update("list", [item](const QVariant& value) { return QVariant(value.toStringList() << item); });
        ASSERT_EQ(store.flush(), std::nullopt);
    }
}

TEST(Defaults, RoundTripAcrossProcessesKeepsEveryType)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnolet/Varnolet.json");
    Defaults reader(path);
    EXPECT_FALSE(reader.contains("flag"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildPath, path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DefaultsChild.WriteSamples"});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    // The reader existed before the write: it must see the other process's values on its next read.
    const QVariantMap values = sampleValues();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant read = reader.object(it.key());
        EXPECT_EQ(read.typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(read, it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(reader.stringList("oneItemList"), QStringList{"only"});
    EXPECT_EQ(reader.integer("huge"), 9007199254740993);
    EXPECT_EQ(reader.data("bytes"), QByteArray("\x00\xff{json}", 8));

    const auto everyoneBits = QFileDevice::Permissions(0x7077); // owner, group, other
    EXPECT_EQ(QFile::permissions(path) & everyoneBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(Defaults, RegisteredDefaultsAnswerButAreNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.json");
    {
        Defaults store(path);
        store.registerDefaults({{"historyDays", qint64(7)}, {"autoType", false}});
        EXPECT_EQ(store.integer("historyDays"), 7);
        EXPECT_FALSE(store.contains("historyDays"));
        store.set("historyDays", qint64(30));
        store.registerDefaults({{"historyDays", qint64(7)}});
        EXPECT_EQ(store.integer("historyDays"), 30);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("historyDays"));
    EXPECT_FALSE(bytes.contains("autoType"));
}

// A value of the wrong type reads as absent: the registered default, else empty.
TEST(Defaults, WrongTypedValuesReadAsAbsent)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("prefs.json"));
    store.registerDefaults({{"sound", false}, {"historyDays", qint64(7)}});
    store.set("ignoredSenders", QString("not-a-list"));
    store.set("sound", QString("yes"));
    store.set("historyDays", QStringList{"30"});
    store.set("mailAccounts", QStringList{"x"});

    EXPECT_TRUE(store.stringList("ignoredSenders").isEmpty());
    EXPECT_FALSE(store.boolValue("sound"));
    EXPECT_EQ(store.integer("historyDays"), 7);
    EXPECT_FALSE(store.data("mailAccounts"));
    EXPECT_FALSE(store.string("historyDays"));
    EXPECT_FALSE(store.date("sound"));
}

TEST(Defaults, UnreadableFileGivesNoValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ this is not json");
    file.close();
    Defaults store(path);
    EXPECT_FALSE(store.contains("anything"));
    EXPECT_FALSE(store.ok());
}

TEST(Defaults, RemoveAndChangeSignal)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("prefs.json"));
    QStringList changed;
    QObject::connect(&store, &Defaults::changed, [&](const QString& key) { changed.append(key); });
    store.set("vaultImportedAt", QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(store.contains("vaultImportedAt"));
    store.remove("vaultImportedAt");
    EXPECT_FALSE(store.contains("vaultImportedAt"));
    EXPECT_EQ(changed, (QStringList{"vaultImportedAt", "vaultImportedAt"}));
}

// The store has looked at every change of its folder so far: a timer longer than the store's own
// delay, started (and started again) by each change of the folder that reaches the store, falls due
// after the store's; its announcement is then a posted event, delivered once a later one has run.
bool lookedAtEveryChange(Defaults& store)
{
    auto* const folder = store.findChild<QFileSystemWatcher*>();
    if (folder == nullptr) {
        return false;
    }
    QTimer after;
    after.setSingleShot(true);
    after.setTimerType(Qt::PreciseTimer);
    after.setInterval(2 * Defaults::noticeDelay);
    bool due = false;
    QObject::connect(&after, &QTimer::timeout, [&due] { due = true; });
    QObject::connect(folder, &QFileSystemWatcher::directoryChanged, &after, qOverload<>(&QTimer::start));
    QObject::connect(folder, &QFileSystemWatcher::fileChanged, &after, qOverload<>(&QTimer::start));
    after.start();
    return TestSupport::spinUntil([&] { return due; }) && TestSupport::postedEventsDelivered();
}

// The store says when someone else wrote its file (the file is replaced by a rename, and its
// folder may appear only then); its own writes say nothing.
TEST(Defaults, WritesElsewhereAreNoticedAndOwnWritesAreNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnolet/Varnolet.json"); // the folder does not exist yet
    Defaults watching(path);
    QSignalSpy elsewhere(&watching, &Defaults::changedElsewhere);
    // `count` announcements, and no more once the store has looked at every change of its folder.
    const auto settled = [&](int count) {
        return TestSupport::spinUntil([&] { return elsewhere.count() >= count; }) && lookedAtEveryChange(watching) &&
               elsewhere.count() == count;
    };

    Defaults other(path);
    other.set("first", 1); // creates the folder and the file
    EXPECT_TRUE(settled(1)) << elsewhere.count();
    EXPECT_EQ(watching.integer("first"), 1);

    other.set("second", 2); // the file replaced again, now watched in its folder
    EXPECT_TRUE(settled(2)) << elsewhere.count();

    watching.set("own", true); // normal: our own write
    watching.remove("first");
    EXPECT_TRUE(settled(2)) << "an own write was taken for someone else's";

    // Another process rewriting it in place.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray text = file.readAll();
        file.resize(0);
        file.write(text);
    }
    EXPECT_TRUE(settled(3)) << elsewhere.count();

    // Someone else's write, then one of ours before the first was noticed: ours takes theirs in,
    // and theirs is still reported.
    other.set("third", 3);
    watching.set("mine", true);
    EXPECT_TRUE(settled(4)) << elsewhere.count();
}


QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What the application writes: "historyDays" 3, "welcomed", and a list of accounts.
const QByteArray kGoodFile = "{\n"
                             "    \"historyDays\": {\"type\": \"integer\", \"value\": \"3\"},\n"
                             "    \"mailAccounts\": {\"type\": \"data\", \"value\": \"W3sidXNlciI6Im1lIn1d\"},\n"
                             "    \"welcomed\": {\"type\": \"bool\", \"value\": true}\n"
                             "}\n";

// A store that has read kGoodFile, and what it announces from then on.
struct StoreOnGoodFile {
    static QString written(const QString& path)
    {
        writeBytes(path, kGoodFile);
        return path;
    }
    StoreOnGoodFile() { EXPECT_EQ(store.integer("historyDays"), 3); }

    QTemporaryDir dir;
    QString path = written(dir.filePath("Varnolet.json"));
    Defaults store{path};
    QSignalSpy elsewhere{&store, &Defaults::changedElsewhere};
};

// A file that cannot be read is never written over: it is renamed beside itself (the latest one
// kept) before anything is written, and what was read well before takes its place.
TEST(Defaults, DamagedFileIsKeptAsideBeforeTheFirstWrite)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"closing brace missing", kGoodFile.chopped(2)},
        {"not an object", "[1, 2]\n"},
        {"binary", QByteArray("\x7f" "ELF\x00\x01", 6)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("Varnolet/Varnolet.json");
        writeBytes(path, row.bytes);
        writeBytes(path + ".damaged", "an older damaged copy");
        Defaults store(path);
        EXPECT_FALSE(store.contains("historyDays"));
        store.set("welcomed", true);
        EXPECT_EQ(bytesOf(path), row.bytes) << "written over before the settling";
        ASSERT_TRUE(TestSupport::spinUntil([&] { return bytesOf(path + ".damaged") == row.bytes; }));
        ASSERT_TRUE(TestSupport::spinUntil([&] { return QFile::exists(path); }));
        Defaults reader(path);
        EXPECT_TRUE(reader.boolValue("welcomed"));
        EXPECT_FALSE(reader.contains("historyDays"));
        EXPECT_TRUE(store.ok());
    }

    // Normal: a good file is read and written in place, with no copy.
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnolet.json");
    writeBytes(path, kGoodFile);
    Defaults store(path);
    EXPECT_EQ(store.integer("historyDays"), 3);
    store.set("sound", true);
    Defaults reader(path);
    EXPECT_EQ(reader.integer("historyDays"), 3);
    EXPECT_TRUE(reader.boolValue("sound"));
    EXPECT_FALSE(QFile::exists(path + ".damaged"));
}

// A file that becomes unreadable while the store runs (damaged by another program): the values
// read before stay meanwhile, and after the settling they take the damaged file's place.
TEST(Defaults, FileDamagedLaterGetsTheLastGoodValuesBack)
{
    StoreOnGoodFile on;
    Defaults& store = on.store;
    const QString& path = on.path;
    writeBytes(path, "{ \"historyDays\": ");
    ASSERT_TRUE(TestSupport::spinUntil([&] { return QFile::exists(path + ".damaged"); }));
    EXPECT_EQ(bytesOf(path + ".damaged"), "{ \"historyDays\": ");
    EXPECT_EQ(store.integer("historyDays"), 3);
    Defaults reader(path);
    EXPECT_EQ(reader.integer("historyDays"), 3);
    EXPECT_TRUE(reader.boolValue("welcomed"));
    EXPECT_EQ(on.elsewhere.count(), 0) << "the damage was announced as a change";
}

// Another program rewriting the file in place: while it is half written (or emptied) the values
// read before stay, nothing is announced and nothing is written over it; once it is whole again,
// it is read, announced, and a change made meanwhile is written onto it. Nothing is moved aside.
TEST(Defaults, FileRewrittenInPlaceIsReadAgainOnceWhole)
{
    const struct {
        const char* name;
        QByteArray partial;
    } cases[] = {
        {"half written", kGoodFile.left(kGoodFile.size() / 2)},
        {"emptied", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        StoreOnGoodFile on;
        Defaults& store = on.store;
        const QString& path = on.path;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.resize(0);
        file.write(row.partial);
        file.flush();
        // The store reads the partial file (a read, then the watcher) and keeps its values.
        EXPECT_EQ(store.integer("historyDays"), 3);
        store.set("sound", true);
        EXPECT_EQ(bytesOf(path), row.partial) << "written over a file that could not be read";
        EXPECT_TRUE(store.boolValue("sound"));

        // The rest, with "welcomed" now false (the line after the half).
        QByteArray whole = kGoodFile;
        whole.replace("true}", "false}");
        file.write(whole.mid(row.partial.size()));
        file.close();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return on.elsewhere.count() == 1; }));
        EXPECT_FALSE(store.boolValue("welcomed"));
        ASSERT_TRUE(TestSupport::spinUntil([&] { return bytesOf(path).contains("sound"); }));
        Defaults reader(path);
        EXPECT_EQ(reader.integer("historyDays"), 3);
        EXPECT_TRUE(reader.boolValue("sound"));
        EXPECT_FALSE(reader.boolValue("welcomed"));
        EXPECT_FALSE(QFile::exists(path + ".damaged"));
    }
}

// While another process holds the file's lock, a change waits without blocking and is tried again
// from the event loop; it is then written onto what that process wrote, whose write is announced.
TEST(Defaults, ChangesWaitForTheLockAndMergeWithTheHoldersWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnolet.json");
    Defaults store(path);
    store.set("first", 1);
    QSignalSpy elsewhere(&store, &Defaults::changedElsewhere);

    QLockFile lock(path + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    store.update("list", [](const QVariant& value) { return QVariant(value.toStringList() << "ours"); });
    EXPECT_FALSE(bytesOf(path).contains("ours")) << "written under another's lock";
    EXPECT_EQ(store.stringList("list"), QStringList{"ours"}) << "reads answer the waiting change";
    {
        // The holder's write: a new file renamed into place, as every writer does.
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"first\": {\"type\": \"integer\", \"value\": \"1\"},"
                   " \"list\": {\"type\": \"stringList\", \"value\": [\"theirs\"]}}");
        ASSERT_TRUE(file.commit());
    }
    lock.unlock();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return bytesOf(path).contains("ours"); }));
    EXPECT_EQ(Defaults(path).stringList("list"), (QStringList{"theirs", "ours"}));
    EXPECT_TRUE(TestSupport::spinUntil([&] { return elsewhere.count() == 1; }));
    EXPECT_EQ(store.integer("first"), 1);
}

// Two processes appending to one list at once, each read-change-write under the lock: nothing
// either appended is lost, and every write of the other is announced.
TEST(Defaults, ConcurrentWritersLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnolet.json");
    Defaults store(path);
    int announced = 0;
    QObject::connect(&store, &Defaults::changedElsewhere, [&] { ++announced; });

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildPath, path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DefaultsChild.AppendMany"});
    ASSERT_TRUE(child.waitForStarted(10'000));
    int appended = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (appended < kAppends) {
            const QString item = QStringLiteral("ours-%1").arg(appended++);
            store.update("list", [item](const QVariant& value) { return QVariant(value.toStringList() << item); });
        }
    });
    timer.start(2);
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return appended == kAppends && child.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    // The child may have held the lock through our last tries: what it held up is written by the
    // store's own retry from the event loop, once the lock is free.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return Defaults(path).stringList("list").size() >= 2 * kAppends; },
                                       std::chrono::seconds(30)));
    const QStringList list = Defaults(path).stringList("list");
    for (int i = 0; i < kAppends; ++i) {
        EXPECT_TRUE(list.contains(QStringLiteral("ours-%1").arg(i))) << i;
        EXPECT_TRUE(list.contains(QStringLiteral("theirs-%1").arg(i))) << i;
    }
    EXPECT_EQ(list.size(), 2 * kAppends);
    // When all of ours were written before the other's, only the store's look at its folder, a
    // moment after the other's last write, announces them.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return announced > 0; }));
    EXPECT_EQ(store.stringList("list"), list);
}

// The settings a user of some years has: 300 values, about 29 kB.
QByteArray manyValues()
{
    QJsonObject object;
    for (int i = 0; i < 300; ++i) {
        object.insert(QStringLiteral("value%1").arg(i, 3, 10, QChar('0')),
                      QJsonObject{{"type", "string"}, {"value", QStringLiteral("some text of value %1 ").arg(i).repeated(3)}});
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// How often `line` is in `text`.
int occurrences(const QString& text, const QString& line)
{
    return int(text.count(line));
}

using DiskFault = TestSupport::SmallDisk::Fault;

// A write the disk does not take leaves the file as it was; the changes stay pending (reads answer
// them), the store says why (once on standard error, and in saveFailure() until a write goes
// well), and at the next change after the disk has room again every change lands.
TEST(Defaults, FailedWritesKeepTheFileAndTheChangesUntilTheDiskHasRoom)
{
    const struct {
        const char* name;
        DiskFault fault;
        QString reason;
    } cases[] = {
        {"8 kB free", DiskFault::fewBytesFree, "the disk is full"},
        {"no byte free", DiskFault::noByteFree, "the disk is full"},
        {"read-only", DiskFault::readOnly, "the disk is read-only"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        TestSupport::SmallDisk disk(dir.filePath("Varnolet"));
        if (!disk.error().isEmpty()) {
            GTEST_SKIP() << disk.error().toStdString();
        }
        const QString path = disk.folder() + "/Varnolet.json";
        const QByteArray good = manyValues();
        writeBytes(path, good);
        Defaults store(path);
        ASSERT_TRUE(store.string("value299"));
        ASSERT_TRUE(disk.cause(row.fault));
        QSignalSpy failureChanged(&store, &Defaults::saveFailureChanged);
        const QString logLine = "The settings file “" + path + "” couldn’t be saved: " + row.reason + ".";
        {
            TestSupport::ErrorOutputCapture log;
            store.set("mailAccounts", QByteArray("[{\"user\":\"someone@example.com\"}]"));
            store.set("welcomed", true);
            EXPECT_EQ(store.saveFailure(), row.reason);
            EXPECT_EQ(failureChanged.count(), 1);
            EXPECT_TRUE(TestSupport::postedEventsDelivered());
            EXPECT_EQ(occurrences(log.text(), logLine), 1) << log.text().toStdString();
        }
        EXPECT_TRUE(bytesOf(path) == good) << "the file now holds " << bytesOf(path).size() << " bytes";
        EXPECT_FALSE(store.ok());
        EXPECT_TRUE(store.boolValue("welcomed")) << "a pending change reads as made";
        EXPECT_EQ(store.flush(), logLine);
        EXPECT_FALSE(Defaults(path).contains("welcomed"));

        ASSERT_TRUE(disk.mend(row.fault));
        store.set("historyDays", qint64(30));
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        EXPECT_TRUE(store.ok());
        EXPECT_EQ(failureChanged.count(), 2);
        Defaults reader(path);
        EXPECT_TRUE(reader.boolValue("welcomed"));
        EXPECT_EQ(reader.data("mailAccounts"), QByteArray("[{\"user\":\"someone@example.com\"}]"));
        EXPECT_EQ(reader.integer("historyDays"), 30);
        EXPECT_EQ(reader.string("value299"), Defaults(path).string("value299"));
        EXPECT_TRUE(reader.string("value000"));
    }
}

// Without a further change, what waits is tried again while the event loop runs, and at its end
// (flush); nothing of it is lost while the disk stays full.
TEST(Defaults, FailedChangesAreTriedAgainWithoutAFurtherChange)
{
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "at the end" : "from the event loop");
        QTemporaryDir dir;
        TestSupport::SmallDisk disk(dir.filePath("Varnolet"));
        if (!disk.error().isEmpty()) {
            GTEST_SKIP() << disk.error().toStdString();
        }
        const QString path = disk.folder() + "/Varnolet.json";
        writeBytes(path, kGoodFile);
        Defaults store(path);
        store.setFailedRetryDelay(std::chrono::milliseconds(20));
        ASSERT_TRUE(disk.fill(0));
        store.set("welcomed", false);
        ASSERT_EQ(store.saveFailure(), "the disk is full");
        if (atTheEnd) {
            EXPECT_NE(store.flush(), std::nullopt);
        } else {
            // Tried again and again while the disk stays full: each try comes as a new failure of
            // the same reason, which is not said again (it was, once, after the first).
            ASSERT_TRUE(TestSupport::postedEventsDelivered());
            QSignalSpy failureChanged(&store, &Defaults::saveFailureChanged);
            TestSupport::ErrorOutputCapture log;
            QFileSystemWatcher tries;
            int seen = 0;
            // Each try makes (and drops) a lock file in the folder.
            tries.addPath(disk.folder());
            QObject::connect(&tries, &QFileSystemWatcher::directoryChanged, [&] { ++seen; });
            EXPECT_TRUE(TestSupport::spinUntil([&] { return seen >= 6; }));
            EXPECT_EQ(failureChanged.count(), 0);
            EXPECT_EQ(log.text(), QString());
        }
        EXPECT_TRUE(bytesOf(path) == kGoodFile);
        ASSERT_TRUE(disk.makeRoom());
        if (atTheEnd) {
            EXPECT_EQ(store.flush(), std::nullopt);
        } else {
            EXPECT_TRUE(TestSupport::spinUntil([&] { return !Defaults(path).boolValue("welcomed"); }));
        }
        EXPECT_FALSE(Defaults(path).boolValue("welcomed"));
        EXPECT_EQ(Defaults(path).integer("historyDays"), 3);
        EXPECT_EQ(store.saveFailure(), std::nullopt);
    }
}

// The settings folder is missing and cannot be made (a read-only home, a disk with no inode left, a
// file where a folder goes): a write says the real reason, as for the file itself.
TEST(Defaults, ASettingsFolderThatCannotBeMadeSaysWhy)
{
    const struct {
        const char* name;
        std::function<bool(TestSupport::SmallDisk&)> fault;
        std::optional<QString> reason; // %1: the home
    } cases[] = {
        {"read-only home", [](TestSupport::SmallDisk& home) { return home.setReadOnly(true); },
         QStringLiteral("the disk is read-only")},
        {"no inode left", [](TestSupport::SmallDisk& home) { return home.takeEveryInode(); },
         QStringLiteral("the disk is full")},
        {"a file where a folder goes",
         [](TestSupport::SmallDisk& home) {
             writeBytes(home.folder() + "/.config", "not a folder");
             return QFileInfo(home.folder() + "/.config").isFile();
         },
         QStringLiteral("“%1/.config” is not a folder")},
        {"normal: a writable home", [](TestSupport::SmallDisk&) { return true; }, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        TestSupport::SmallDisk home(dir.filePath("home"), 1024 * 1024, 64);
        if (!home.error().isEmpty()) {
            GTEST_SKIP() << home.error().toStdString();
        }
        ASSERT_TRUE(row.fault(home));
        const QString path = home.folder() + "/.config/Varnolet/Varnolet.json";
        Defaults store(path);
        store.set("welcomed", true);
        if (row.reason) {
            const QString reason = row.reason->contains("%1") ? row.reason->arg(home.folder()) : *row.reason;
            EXPECT_EQ(store.saveFailure(), reason);
            EXPECT_EQ(store.flush(), "The settings file “" + path + "” couldn’t be saved: " + reason + ".");
            EXPECT_FALSE(QFileInfo(path).absoluteDir().exists());
        } else {
            EXPECT_EQ(store.saveFailure(), std::nullopt);
            EXPECT_TRUE(Defaults(path).boolValue("welcomed"));
        }
    }
}

// Something that is not a regular file at the lock path: QLockFile would open it to read its
// owner, and a FIFO's open waits for a writer for ever. It is refused at once: the settings read as
// they are, a write fails with the reason, and once the path is cleared the changes land.
TEST(Defaults, LockPathThatIsNoFileIsRefusedAtOnce)
{
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"FIFO", TestSupport::makeFifo},
        {"socket", TestSupport::makeSocket},
        {"folder", [](const QString& path) { return QDir().mkdir(path); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        StoreOnGoodFile on;
        Defaults& store = on.store;
        const QString lock = on.path + ".lock";
        ASSERT_TRUE(row.make(lock));
        Defaults starting(on.path);
        EXPECT_EQ(starting.integer("historyDays"), 3);
        store.set("welcomed", false);
        EXPECT_EQ(store.saveFailure(), "its lock file “Varnolet.json.lock” is not a regular file");
        EXPECT_EQ(store.flush(), "The settings file “" + on.path +
                                     "” couldn’t be saved: its lock file “Varnolet.json.lock” is not a regular file.");
        EXPECT_FALSE(store.boolValue("welcomed"));
        EXPECT_EQ(bytesOf(on.path), kGoodFile);

        ASSERT_TRUE(QFileInfo(lock).isDir() ? QDir().rmdir(lock) : QFile::remove(lock));
        store.set("sound", true);
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        Defaults reader(on.path);
        EXPECT_FALSE(reader.boolValue("welcomed"));
        EXPECT_TRUE(reader.boolValue("sound"));
    }
}

// A settings file reached through a symbolic link (the user's dotfiles): a damaged one is kept
// aside beside the file the link leads to and written again there, and the link stays. Normal: a
// good file is written through the link.
TEST(Defaults, DamagedFileThroughALinkIsKeptAsideBesideItsTarget)
{
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "good");
        QTemporaryDir dir;
        const QString target = dir.filePath("dotfiles/varnolet.json");
        const QString path = dir.filePath("config/Varnolet/Varnolet.json");
        const QByteArray before = damaged ? kGoodFile.chopped(2) : kGoodFile;
        writeBytes(target, before);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::link("../../dotfiles/varnolet.json", path));

        Defaults store(path);
        EXPECT_EQ(store.damagedPath(), target + ".damaged");
        store.set("sound", true);
        if (damaged) {
            ASSERT_TRUE(TestSupport::spinUntil([&] { return bytesOf(target + ".damaged") == before; }));
            ASSERT_TRUE(TestSupport::spinUntil([&] { return QFile::exists(target); }));
        }
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), target) << "the link was replaced";
        EXPECT_FALSE(QFileInfo::exists(path + ".damaged"));
        EXPECT_TRUE(Defaults(target).boolValue("sound"));
        EXPECT_EQ(Defaults(target).contains("historyDays"), !damaged);
        EXPECT_TRUE(store.ok());
    }
}

// The file holds the accounts and the dismissed messages: a file readable by others is made the
// owner's alone when the store reads it, not only at a write that changes a value; what it holds
// stays as it was, and the store's own change of it is not taken for another program's.
TEST(Defaults, FileReadableByOthersIsMadeTheOwnersAloneWhenRead)
{
    const struct {
        const char* name;
        mode_t mode;
        bool replacedLater; // by another program, after the store's first read
    } cases[] = {
        {"readable by all", 0644, false},
        {"readable by the group", 0640, false},
        {"writable by all", 0666, false},
        {"put back readable by all", 0644, true},
        {"the owner's already", 0600, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("Varnolet.json");
        writeBytes(path, row.replacedLater ? QByteArray("{}") : kGoodFile);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), row.replacedLater ? 0600 : row.mode), 0);
        Defaults store(path);
        QSignalSpy elsewhere(&store, &Defaults::changedElsewhere);
        if (row.replacedLater) {
            EXPECT_FALSE(store.contains("historyDays"));
            const QString copy = dir.filePath("copy.json");
            writeBytes(copy, kGoodFile);
            ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), row.mode), 0);
            ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
            ASSERT_TRUE(TestSupport::spinUntil([&] { return elsewhere.count() == 1; }));
        }
        EXPECT_EQ(store.integer("historyDays"), 3);
        EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::Permissions(0x7077),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(bytesOf(path), kGoodFile);
        EXPECT_TRUE(lookedAtEveryChange(store));
        EXPECT_EQ(elsewhere.count(), row.replacedLater ? 1 : 0) << "the store's own change was announced";
    }
}

} // namespace
