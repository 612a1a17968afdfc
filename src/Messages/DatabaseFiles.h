#pragma once

#include <QString>

#include <array>
#include <chrono>

// What the file system says about an SQLite database that another application writes and its write-
// ahead log (`path` and `path-wal`): for each, whether it is there, its device and inode, size and
// modification time. A commit by the writer appends to the log or, without one, writes the database
// file; a checkpoint writes the database file: either changes the size or the modification time of
// one of the two. The shared-memory index (`-shm`) is left out: readers write their marks into it, so
// its time would change with the watcher's own reads.
class DatabaseFiles {
public:
    // How long the newest modification time must lie before the moment the state was taken for a
    // later write to be certain to change it: file times come from a coarse clock, so a write in the
    // same clock tick as the one before it may leave the time as it was.
    static constexpr std::chrono::seconds settleTime{1};

    // The files' state now.
    static DatabaseFiles take(const QString& path);

    // The same files with the same sizes and times (when each state was taken does not count).
    bool operator==(const DatabaseFiles& other) const { return m_files == other.m_files; }

    // Whether the files had been left alone for settleTime when the state was taken, so that any
    // write after it gives a different state.
    bool settled() const;

private:
    struct File {
        bool exists = false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modifiedNs = 0;
        bool operator==(const File&) const = default;
    };
    std::array<File, 2> m_files;
    long long m_takenNs = 0;
};
