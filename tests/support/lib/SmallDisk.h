#pragma once

// A disk of a test's own: a small tmpfs mounted over a folder, inside the test's private mount
// namespace (tests/App/private-mounts), so nothing outside the test process and its children sees
// it. It can be filled until only a few bytes are free, given its room back, or made read-only: the
// full and read-only disks that files are written to for real. Unmounted when the object goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace TestSupport {

class SmallDisk {
public:
    // Why no disk can be mounted here, or an empty text.
    static QString unavailable()
    {
        if (::geteuid() != 0) {
            return QStringLiteral("mounting a small disk needs root");
        }
        if (!qEnvironmentVariableIsSet("VARNOLET_PRIVATE_MOUNTS")) {
            return QStringLiteral("no private mount namespace (run through tests/App/private-mounts)");
        }
        return {};
    }

    // Over `folder` (made when missing), `size` bytes large, with room for `inodes` files and folders
    // when given.
    explicit SmallDisk(const QString& folder, qint64 size = 1024 * 1024, qint64 inodes = 0) : m_folder(folder)
    {
        m_error = unavailable();
        if (!m_error.isEmpty()) {
            return;
        }
        QDir().mkpath(folder);
        QByteArray options = "size=" + QByteArray::number(size) + ",mode=0700";
        if (inodes > 0) {
            options += ",nr_inodes=" + QByteArray::number(inodes);
        }
        if (::mount("varnolet-test", name().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            m_error = QStringLiteral("mount: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted) {
            ::umount2(name().constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const QString& error() const { return m_error; }
    const QString& folder() const { return m_folder; }

    qint64 freeBytes() const
    {
        struct statvfs disk {};
        return ::statvfs(name().constData(), &disk) == 0 ? qint64(disk.f_bavail) * qint64(disk.f_frsize) : -1;
    }

    // Takes all but `leaving` bytes (rounded down to the disk's pages) with a file of its own.
    bool fill(qint64 leaving = 0)
    {
        const int descriptor = ::open(QFile::encodeName(fillerPath()).constData(),
                                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            return false;
        }
        const QByteArray block(4096, 'f');
        bool ok = true;
        while (ok && freeBytes() > leaving) {
            const qint64 wanted = std::min<qint64>(block.size(), freeBytes() - leaving);
            ok = ::write(descriptor, block.constData(), std::size_t(wanted)) > 0;
        }
        ::close(descriptor);
        return freeBytes() <= leaving + 4096;
    }
    // Takes every inode left with empty files of its own: no file or folder can be made, with bytes
    // to spare (a disk of few inodes).
    bool takeEveryInode()
    {
        for (int i = 0; i < 100'000; ++i) {
            const QByteArray path = name() + "/.inode-" + QByteArray::number(i);
            const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (descriptor < 0) {
                return errno == ENOSPC;
            }
            ::close(descriptor);
        }
        return false;
    }
    // The room the filler took back.
    bool makeRoom() { return QFile::remove(fillerPath()) || !QFile::exists(fillerPath()); }

    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, name().constData(), nullptr, flags, nullptr) == 0;
    }

    // The faults tests write into: 8 kB left (a write stops short), none left, a read-only disk.
    enum class Fault { none, fewBytesFree, noByteFree, readOnly };
    bool cause(Fault fault)
    {
        switch (fault) {
        case Fault::none:
            return true;
        case Fault::fewBytesFree:
            return fill(8 * 1024);
        case Fault::noByteFree:
            return fill(0);
        case Fault::readOnly:
            return setReadOnly(true);
        }
        return false;
    }
    // The disk as it was before cause().
    bool mend(Fault fault) { return fault == Fault::readOnly ? setReadOnly(false) : makeRoom(); }

private:
    QByteArray name() const { return QFile::encodeName(m_folder); }
    QString fillerPath() const { return m_folder + QStringLiteral("/.filler"); }

    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

} // namespace TestSupport
