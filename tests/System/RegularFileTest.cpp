// Paths that are not regular files, made for real in a temporary folder: each is refused without
// waiting (a FIFO with no writer would hold a blocking open for ever), and a pipe of this process's
// own, named through its descriptor, is read.

#include "System/RegularFile.h"

#include "NonRegularFiles.h"
#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace {

using Problem = RegularFile::Problem;
using Pipes = RegularFile::Pipes;

class RegularFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile file(path("plain"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A=1\n");
        file.close();
        ASSERT_TRUE(TestSupport::makeFifo(path("fifo")));
        ASSERT_EQ(::symlink(name("fifo").constData(), name("link-to-fifo").constData()), 0);
        ASSERT_TRUE(TestSupport::makeSocket(path("socket")));
        // A pipe as the shell's `<(command)` hands it over: its writer has written and closed.
        ASSERT_EQ(::pipe(pipe), 0);
        ASSERT_EQ(::write(pipe[1], "B=2\n", 4), 4);
        ::close(pipe[1]);
        // The FIFO above, held open by this process: named through its descriptor, it is ours.
        ownFifo = ::open(name("fifo").constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(ownFifo, 0);
    }
    void TearDown() override
    {
        ::close(pipe[0]);
        ::close(ownFifo);
    }

    QString path(const char* entry) const { return folder.filePath(entry); }
    QByteArray name(const char* entry) const { return QFile::encodeName(path(entry)); }

    QTemporaryDir folder;
    int pipe[2] = {-1, -1};
    int ownFifo = -1;
};

TEST_F(RegularFileTest, OnlyRegularFilesAndOwnPipesAreRead)
{
    const QString ownPipe = QStringLiteral("/dev/fd/%1").arg(pipe[0]);
    const struct {
        const char* name;
        QString path;
        Pipes pipes;
        Problem problem;
        std::optional<QByteArray> content;
    } cases[] = {
        {"normal: a regular file", path("plain"), Pipes::refused, Problem::none, "A=1\n"},
        {"missing", path("absent"), Pipes::ownAllowed, Problem::missing, std::nullopt},
        {"a folder", folder.path(), Pipes::ownAllowed, Problem::notRegular, std::nullopt},
        {"a FIFO nobody writes", path("fifo"), Pipes::ownAllowed, Problem::notRegular, std::nullopt},
        {"a link to that FIFO", path("link-to-fifo"), Pipes::ownAllowed, Problem::notRegular, std::nullopt},
        {"a socket", path("socket"), Pipes::ownAllowed, Problem::notRegular, std::nullopt},
        {"a device that never ends", "/dev/zero", Pipes::ownAllowed, Problem::notRegular, std::nullopt},
        {"a device that ends at once", "/dev/null", Pipes::ownAllowed, Problem::notRegular, std::nullopt},
        {"our pipe, where pipes are refused", ownPipe, Pipes::refused, Problem::notRegular, std::nullopt},
        {"our pipe as /dev/fd/N", ownPipe, Pipes::ownAllowed, Problem::none, "B=2\n"},
        {"our FIFO as /proc/self/fd/N", QStringLiteral("/proc/self/fd/%1").arg(ownFifo), Pipes::ownAllowed,
         Problem::none, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RegularFile file = RegularFile::open(row.path, row.pipes);
        EXPECT_EQ(file.problem(), row.problem);
        EXPECT_EQ(file.isOpen(), row.problem == Problem::none);
        EXPECT_EQ(file.read(1024), row.content);
    }
}

// Reads stop at the limit; what is left comes with the next read.
TEST_F(RegularFileTest, ReadsUpToTheLimit)
{
    RegularFile file = RegularFile::open(path("plain"));
    EXPECT_EQ(file.read(2), QByteArray("A="));
    EXPECT_EQ(file.read(100), QByteArray("1\n"));
    EXPECT_EQ(file.read(100), QByteArray());
}

} // namespace
