/*
 * Takes a stat(2) snapshot of the database and its -wal log, stamped with the wall-clock moment it
 * was taken, and judges from the newest modification time whether any later write must show up as
 * a change.
 */
#include "DatabaseFiles.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace {

constexpr long long nsPerSecond = 1'000'000'000;

} // namespace

DatabaseFiles DatabaseFiles::take(const QString& path)
{
    DatabaseFiles state;
    timespec now{};
    // The realtime clock, not a monotonic one, because file modification times count on the same
    // wall clock and are compared with this stamp.
    clock_gettime(CLOCK_REALTIME, &now);
    state.m_takenNs = now.tv_sec * nsPerSecond + now.tv_nsec;
    const QString paths[] = {path, path + QStringLiteral("-wal")};
    for (std::size_t i = 0; i < state.m_files.size(); ++i) {
        struct stat info {};
        // A file stat cannot find keeps its defaults (absent, all zeros), so a file missing in
        // both snapshots compares equal.
        if (::stat(QFile::encodeName(paths[i]).constData(), &info) != 0) {
            continue;
        }
        File& file = state.m_files[i];
        file.exists = true;
        file.device = info.st_dev;
        file.inode = info.st_ino;
        file.size = info.st_size;
        file.modifiedNs = info.st_mtim.tv_sec * nsPerSecond + info.st_mtim.tv_nsec;
    }
    return state;
}

bool DatabaseFiles::settled() const
{
    long long newest = 0;
    for (const File& file : m_files) {
        newest = std::max(newest, file.modifiedNs);
    }
    // Example: taken at 10.5 s with the newest file time at 9.8 s gives 0.7 s, under one second,
    // so not settled.
    return m_takenNs - newest >= std::chrono::nanoseconds(settleTime).count();
}
