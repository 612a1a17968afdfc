#include "Values/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "CaseNames.h"
#include "FailingSync.h"
#include "QtPrinters.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using TestSupport::PrintTo;

const char* const kChildPath = "VARNOLET_WHOLE_FILE_CHILD_PATH";

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray filled(qsizetype size, char c)
{
    return QByteArray(size, c);
}

using Fault = TestSupport::SmallDisk::Fault;

struct WriteCase {
    const char* name;
    qsizetype oldSize; // 0: no file before
    qsizetype newSize;
    Fault fault;
    std::optional<QString> reason;
};

class WholeFileOnSmallDisk : public ::testing::TestWithParam<WriteCase> {};

// On a real small disk: a write that the disk does not take wholly is never put in place, the file
// that was there stays as it was, nothing is left beside it, and the reason is the disk's.
TEST_P(WholeFileOnSmallDisk, WritesAllOrLeavesTheOldFile)
{
    const WriteCase& row = GetParam();
    QTemporaryDir dir;
    TestSupport::SmallDisk disk(dir.filePath("disk"));
    if (!disk.error().isEmpty()) {
        GTEST_SKIP() << disk.error().toStdString();
    }
    const QString path = disk.folder() + "/settings.json";
    const QByteArray before = filled(row.oldSize, 'o');
    if (row.oldSize > 0) {
        ASSERT_TRUE(writeBytes(path, before));
    }
    ASSERT_TRUE(disk.cause(row.fault));
    const QStringList listed = QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden);

    const QByteArray after = filled(row.newSize, 'n');
    EXPECT_EQ(WholeFile::write(path, after), row.reason);

    if (row.reason) {
        EXPECT_EQ(QFile::exists(path), row.oldSize > 0);
        EXPECT_TRUE(bytesOf(path) == before) << "the file holds " << bytesOf(path).size() << " bytes";
        EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden), listed) << "a new file left beside";
    } else {
        EXPECT_TRUE(bytesOf(path) == after) << "the file holds " << bytesOf(path).size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    WholeFile, WholeFileOnSmallDisk,
    ::testing::Values(
        // name, old size, new size, fault, reason
        WriteCase{"FitsWithRoomToSpare", 29'000, 30'000, Fault::none, std::nullopt},
        // write(2) takes what fits and stops short with no error.
        WriteCase{"LargerThanTheRoomLeft", 29'000, 100'000, Fault::fewBytesFree, QStringLiteral("the disk is full")},
        WriteCase{"NewFileLargerThanTheRoomLeft", 0, 100'000, Fault::fewBytesFree,
                  QStringLiteral("the disk is full")},
        // Small enough for Qt's write buffer: the failure shows only when it is emptied.
        WriteCase{"SmallFileOnADiskWithNoByteFree", 29'000, 100, Fault::noByteFree,
                  QStringLiteral("the disk is full")},
        WriteCase{"ReadOnlyDisk", 29'000, 100, Fault::readOnly, QStringLiteral("the disk is read-only")}),
    TestSupport::CaseName());

struct SyncCase {
    const char* name;
    bool oldFile;
    const char* error; // what the sync fails with; nothing: it goes well
    std::optional<QString> reason;
};

class WholeFileWithFailingSync : public ::testing::TestWithParam<SyncCase> {};

// A file system that takes every byte and then fails the sync (NFS, FUSE, a quota checked at the
// sync) did not keep the file: the write fails with the disk's reason and the file that was there
// stays as it was. The syncs fail through the preloaded library the test program runs with.
TEST_P(WholeFileWithFailingSync, FailsAndLeavesTheOldFile)
{
    const SyncCase& row = GetParam();
    QTemporaryDir dir;
    const QString folder = dir.filePath("Varnolet");
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!TestSupport::FailingSync::preloaded(folder)) {
        GTEST_SKIP() << "run without the failing-sync library in LD_PRELOAD";
    }
    const QString path = folder + "/Varnolet.json";
    const QByteArray before = filled(29'000, 'o');
    if (row.oldFile) {
        ASSERT_TRUE(writeBytes(path, before));
    }
    const QByteArray after = filled(30'000, 'n');
    std::optional<TestSupport::FailingSync> failing;
    if (row.error) {
        failing.emplace(folder, row.error);
    }

    EXPECT_EQ(WholeFile::write(path, after, QFile::ReadOwner | QFile::WriteOwner), row.reason);

    failing.reset();
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (row.reason) {
        EXPECT_EQ(QFile::exists(path), row.oldFile);
        EXPECT_TRUE(bytesOf(path) == (row.oldFile ? before : QByteArray()))
            << "the file holds " << bytesOf(path).size() << " bytes";
        EXPECT_EQ(left, row.oldFile ? QStringList{"Varnolet.json"} : QStringList{})
            << "a new file left beside";
    } else {
        EXPECT_TRUE(bytesOf(path) == after) << "the file holds " << bytesOf(path).size() << " bytes";
        EXPECT_EQ(left, QStringList{"Varnolet.json"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    WholeFile, WholeFileWithFailingSync,
    ::testing::Values(
        // name, old file, the sync's failure, reason
        SyncCase{"InputOutputError", true, "EIO", QStringLiteral("the disk reported a write error")},
        SyncCase{"InputOutputErrorForANewFile", false, "EIO",
                 QStringLiteral("the disk reported a write error")},
        SyncCase{"NoSpaceAtTheSync", true, "ENOSPC", QStringLiteral("the disk is full")},
        SyncCase{"QuotaAtTheSync", true, "EDQUOT", QStringLiteral("your disk quota is used up")},
        SyncCase{"SyncGoesWell", true, nullptr, std::nullopt}),
    TestSupport::CaseName());

// A symbolic link at the path (the user's dotfiles) stays a link: the file it leads to is replaced.
// Permissions asked for are given; otherwise those of the file replaced are kept.
TEST(WholeFile, FollowsLinksAndSetsOrKeepsPermissions)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("dotfiles"));
    QDir().mkpath(dir.filePath("config"));
    const QString target = dir.filePath("dotfiles/settings.json");
    const QString link = dir.filePath("config/settings.json");
    ASSERT_TRUE(writeBytes(target, "old"));
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link("../dotfiles/settings.json", link));

    EXPECT_EQ(WholeFile::target(link), target);
    EXPECT_EQ(WholeFile::write(link, "kept mode"), std::nullopt);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target) << "the link was replaced";
    EXPECT_EQ(bytesOf(target), "kept mode");
    EXPECT_EQ(QFile::permissions(target) & QFileDevice::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    EXPECT_EQ(WholeFile::write(link, "own mode", QFile::ReadOwner | QFile::WriteOwner), std::nullopt);
    EXPECT_EQ(bytesOf(target), "own mode");
    EXPECT_EQ(QFile::permissions(target) & QFileDevice::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QDir(dir.filePath("config")).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{"settings.json"});

    // Normal: a plain path is its own target.
    EXPECT_EQ(WholeFile::target(target), target);
}

// Runs in a second process, under strace: one write of the file named by the environment.
TEST(WholeFileChild, WriteOnce)
{
    if (!qEnvironmentVariableIsSet(kChildPath)) {
        GTEST_SKIP() << "only run as the traced writer";
    }
    ASSERT_EQ(WholeFile::write(qEnvironmentVariable(kChildPath), "{}\n"), std::nullopt);
}

// The new name is made durable: after the rename (or, for a new file, the link) into place, the
// folder itself is synced, as a power cut can otherwise undo the rename.
TEST(WholeFile, SyncsTheFolderAfterTheRename)
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        QTemporaryDir dir;
        const QString folder = dir.filePath("Varnolet");
        const QString path = folder + "/Varnolet.json";
        QDir().mkpath(folder);
        if (existing) {
            ASSERT_TRUE(writeBytes(path, "old"));
        }
        const QString trace = dir.filePath("trace");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildPath, path);
        child.setProcessEnvironment(env);
        child.start(strace, {"-f", "-qq", "-o", trace, "-e", "trace=openat,fsync,rename,renameat,renameat2,linkat",
                             QCoreApplication::applicationFilePath(), "--gtest_filter=WholeFileChild.WriteOnce"});
        ASSERT_TRUE(child.waitForFinished(60'000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        EXPECT_EQ(bytesOf(path), "{}\n");

        // The last call that gave the file its name, then the folder opened and synced.
        const QList<QByteArray> calls = bytesOf(trace).split('\n');
        const QByteArray named = '"' + QFile::encodeName(path) + "\", ";
        qsizetype placed = -1;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            if ((calls[i].contains(" rename") || calls[i].contains(" linkat(")) &&
                (calls[i].contains(named) || calls[i].contains('"' + QFile::encodeName(path) + "\")")) &&
                calls[i].trimmed().endsWith("= 0")) {
                placed = i;
            }
        }
        ASSERT_GE(placed, 0) << bytesOf(trace).toStdString();
        QByteArray folderDescriptor;
        bool synced = false;
        for (qsizetype i = placed + 1; i < calls.size() && !synced; ++i) {
            const QByteArray& call = calls[i];
            if (call.contains("openat(") && call.contains('"' + QFile::encodeName(folder) + '"') &&
                call.contains("O_DIRECTORY")) {
                folderDescriptor = call.mid(call.lastIndexOf('=') + 1).trimmed();
            } else if (!folderDescriptor.isEmpty() && call.contains("fsync(" + folderDescriptor + ")")) {
                synced = call.trimmed().endsWith("= 0");
            }
        }
        EXPECT_TRUE(synced) << bytesOf(trace).toStdString();
    }
}

} // namespace
