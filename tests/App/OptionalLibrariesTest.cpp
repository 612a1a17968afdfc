// Each feature that opens an optional library at first use, in a child process from which the
// library is hidden by a folder first on LD_LIBRARY_PATH: one holding an empty file under the
// library's name (the library cannot be opened) and one holding a stand-in that has none of its
// functions. Hidden either way, the feature takes its closed path (no site icon for any domain, the
// local sources say that SQLite is missing, the sound stays silent), standard error says so in one
// line, and the process ends normally; with the real library nothing is said.

#include "VarnoletProcess.h"

#include "Mail/AppleMailStore.h"
#include "Messages/MessagesStore.h"

#include "SQLiteFile.h"
#include "SourceSchemas.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

struct Feature {
    const char* name;
    const char* soname;
    QString program;
    QStringList arguments;
    std::function<void()> prepare; // the files the feature reads, in the test's home
    QStringList withLibrary;       // what it prints first with the real library
    QStringList withoutLibrary;    // and hidden
};

class OptionalLibraries : public testing::TestWithParam<Feature> {
protected:
    // Runs the feature with `folder` first on the library path (none: as installed).
    VarnoletRun run(const QString& folder)
    {
        TempHome home;
        if (GetParam().prepare) {
            GetParam().prepare();
        }
        std::vector<std::pair<QString, QString>> changes;
        if (!folder.isEmpty()) {
            changes.emplace_back(QStringLiteral("LD_LIBRARY_PATH"), folder);
        }
        return runProgram(GetParam().program, GetParam().arguments, varnoletEnvironment(changes));
    }
};

TEST_P(OptionalLibraries, FailClosedAndSaySoOnceWhenTheLibraryIsHidden)
{
    const Feature& feature = GetParam();

    const VarnoletRun installed = run({});
    ASSERT_TRUE(installed.finished);
    EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    // What the library itself prints (a sound back-end's complaints) is its own; nothing is ours.
    EXPECT_EQ(installed.lines().mid(0, feature.withLibrary.size()), feature.withLibrary);
    EXPECT_FALSE(installed.err.contains(QStringLiteral("varnolet: "))) << installed.err.toStdString();

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ASSERT_TRUE(writeFile(empty.filePath(QString::fromLatin1(feature.soname)), {}));
    const struct {
        const char* name;
        QString folder;
        const char* why; // what the dynamic loader says, in the logged line
    } hidings[] = {
        {"an empty file", empty.path(), "file too short"},
        {"a library without its functions", QStringLiteral(VARNOLET_STAND_INS), "undefined symbol: "},
    };
    for (const auto& hiding : hidings) {
        const VarnoletRun hidden = run(hiding.folder);
        ASSERT_TRUE(hidden.finished) << hiding.name;
        EXPECT_EQ(hidden.exitCode, 0) << hiding.name << "\n" << hidden.err.toStdString();
        EXPECT_EQ(hidden.lines(), feature.withoutLibrary) << hiding.name;
        const QStringList said = hidden.err.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(said.size(), 1) << hiding.name << "\n" << hidden.err.toStdString();
        EXPECT_TRUE(said.first().startsWith(QStringLiteral("varnolet: ") + QLatin1String(feature.soname) +
                                            QStringLiteral(" is not available (")))
            << said.first().toStdString();
        EXPECT_TRUE(said.first().contains(QLatin1String(hiding.why))) << said.first().toStdString();
    }
}

void makeChatDatabase()
{
    SQLiteFile db(MessagesStore::dbPath());
    ASSERT_TRUE(db.exec(TestSupport::messagesSchema));
}

void makeAppleMailIndex()
{
    // An index that is no database: with SQLite the store opens it and fails at its first read.
    ASSERT_TRUE(
        writeFile(AppleMailStore::rootPath() + "/V10/MailData/Envelope Index", QByteArray(2048, 'x')));
}

const QString user = QStringLiteral(VARNOLET_LIBRARY_USER);

INSTANTIATE_TEST_SUITE_P(Features, OptionalLibraries,
                         testing::Values(Feature{"IconDomains",
                                                 "libpsl.so.5",
                                                 user,
                                                 {"psl", "example.com", "co.uk"},
                                                 {},
                                                 {"example.com: example.com", "co.uk: -"},
                                                 {"example.com: -", "co.uk: -"}},
                                         Feature{"MessagesSource",
                                                 "libsqlite3.so.0",
                                                 varnoletBinary(),
                                                 {"--probe-messages"},
                                                 makeChatDatabase,
                                                 {"Messages: Watching"},
                                                 {"Messages: SQLite library missing"}},
                                         Feature{"AppleMailSource",
                                                 "libsqlite3.so.0",
                                                 varnoletBinary(),
                                                 {"--probe-apple-mail"},
                                                 makeAppleMailIndex,
                                                 {"Apple Mail: Can't read Apple Mail"},
                                                 {"Apple Mail: SQLite library missing"}},
                                         Feature{"ArrivalSound",
                                                 "libcanberra.so.0",
                                                 user,
                                                 {"sound"},
                                                 {},
                                                 {"mapped: system"},
                                                 {"mapped: none", "no driver: yes"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
