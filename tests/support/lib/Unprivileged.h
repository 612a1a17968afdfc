#pragma once

// File permissions do not stop root. Tests of unreadable files run their check in a child process
// (a GoogleTest death test) that first gives up root for the "nobody" account when it has it.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace TestSupport {

// False when root could not be given up.
inline bool dropRoot()
{
    if (geteuid() != 0) {
        return true;
    }
    constexpr uid_t nobody = 65534;
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0 && geteuid() == nobody;
}

// Makes every folder from `top` down to the parent of `path` passable for others (so only the final
// permission stops the read), then gives `path` the given mode.
inline bool restrict(const QString& top, const QString& path, mode_t mode)
{
    QString folder = QFileInfo(path).absolutePath();
    const QString stop = QDir(top).absolutePath();
    for (;;) {
        if (chmod(QFile::encodeName(folder).constData(), 0755) != 0) {
            return false;
        }
        if (folder == stop || !folder.startsWith(stop)) {
            break;
        }
        folder = QFileInfo(folder).absolutePath();
    }
    return chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace TestSupport
