#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file read from a path that the user or another program controls. open(2) of a FIFO waits for a
// writer, and reading a device or a socket may wait for ever, so such a path is refused at once:
// the path is looked at first (a device is never opened), then opened without blocking and checked
// again on the descriptor, which is what is read (the path may have been swapped meanwhile).
//
// One kind of pipe is read: one this process already holds, named as /dev/fd/N, /dev/stdin or
// /proc/self/fd/N, which is what the shell's process substitution `<(command)` hands over. Opening
// it does not wait, and reading it ends when its writer does, as with any pipe the caller was given.
class RegularFile {
public:
    enum class Problem {
        none,
        missing,    // no such file
        denied,     // no permission to open it
        notRegular, // a FIFO, socket, device or directory
        failed,     // any other failure of the open
    };
    enum class Pipes { refused, ownAllowed };

    static RegularFile open(const QString& path, Pipes pipes = Pipes::refused);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool isOpen() const { return m_descriptor >= 0; }
    Problem problem() const { return m_problem; }

    // Up to `limit` bytes from where the last read ended; absent when a read fails.
    std::optional<QByteArray> read(qsizetype limit);

private:
    RegularFile(int descriptor, Problem problem) : m_descriptor(descriptor), m_problem(problem) {}

    int m_descriptor = -1;
    Problem m_problem = Problem::failed;
};
