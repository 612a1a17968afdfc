#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace WholeFile {

namespace {

// What a failed call of `file` left in errno (Qt keeps the system call's), else Qt's own words.
QString failure(const QFileDevice& file, int error)
{
    return error != 0 ? reason(error) : file.errorString();
}

// After the rename the new name is only in the folder's cached entries: without this a power cut
// can bring back the old file, or no file at all where none was before.
void syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        // The new file is in place whatever this says: a folder that cannot be synced (some network
        // file systems refuse it) does not make the write a failure.
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

std::optional<QString> write(const QString& path, const QByteArray& bytes,
                             std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    // Unbuffered: every write reaches write(2) and its count is what the disk took. Buffered, a full
    // disk shows only in the flush inside commit(), which goes on and renames the cut file.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return failure(file, errno);
    }
    errno = 0;
    if (permissions && !file.setPermissions(*permissions)) {
        const QString why = failure(file, errno);
        file.cancelWriting();
        return why;
    }
    // A short count comes with no error: the rest is written again, and the call that then fails
    // says why (no space, the quota).
    for (qsizetype done = 0; done < bytes.size();) {
        errno = 0;
        const qint64 wrote = file.write(bytes.constData() + done, bytes.size() - done);
        if (wrote <= 0) {
            const QString why = failure(file, errno);
            file.cancelWriting();
            return why;
        }
        done += qsizetype(wrote);
    }
    // commit() syncs the new file too, but renames it into place whatever the sync said: an I/O
    // error or a quota that NFS, FUSE and quota file systems report only at the sync would leave a
    // file in place whose bytes never reached the disk. Synced first, a failure keeps the old file.
    if (::fdatasync(file.handle()) != 0) {
        const QString why = reason(errno);
        file.cancelWriting();
        return why;
    }
    errno = 0;
    if (!file.commit()) {
        return failure(file, errno);
    }
    syncFolder(QFileInfo(target(path)).absolutePath());
    return std::nullopt;
}

QString target(const QString& path)
{
    // As QSaveFile resolves it, so that what is kept aside, synced or watched is the file it writes.
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) {
        info.setFile(info.symLinkTarget());
    }
    return info.isSymLink() ? path : info.filePath();
}

QString reason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("the disk is full");
    case EDQUOT:
        return QStringLiteral("your disk quota is used up");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EIO:
        return QStringLiteral("the disk reported a write error");
    case EACCES:
    case EPERM:
        return QStringLiteral("you don’t have permission to write in its folder");
    default: {
        QString text = QString::fromLocal8Bit(std::strerror(error));
        if (!text.isEmpty()) {
            text[0] = text[0].toLower();
        }
        return text;
    }
    }
}

} // namespace WholeFile
