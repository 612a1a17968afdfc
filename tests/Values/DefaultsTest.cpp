#include "Values/Defaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Async.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const char* const kChildPath = "VARNOLET_DEFAULTS_CHILD_PATH";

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

// The store says when someone else wrote its file (the file is replaced by a rename, and its
// folder may appear only then); its own writes say nothing.
TEST(Defaults, WritesElsewhereAreNoticedAndOwnWritesAreNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnolet/Varnolet.json"); // the folder does not exist yet
    Defaults watching(path);
    QSignalSpy elsewhere(&watching, &Defaults::changedElsewhere);
    const auto settled = [&](int count) {
        return TestSupport::spinUntil([&] { return elsewhere.count() >= count; }, std::chrono::milliseconds(2000)) &&
               !TestSupport::spinUntil([&] { return elsewhere.count() > count; }, std::chrono::milliseconds(300));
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

} // namespace
