/*
 * Opens a path for reading only when it names a regular file, or a pipe this process already holds
 * and the caller allows. open() checks the path with stat, opens it without blocking, checks the
 * descriptor with fstat, then clears O_NONBLOCK. namesOwnDescriptor follows the path's folder
 * through links to find out whether it is the process's own descriptor folder. read() collects
 * bytes in chunks up to a limit.
 */
#include "RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

// Only ASCII digits count: "0" passes, "-1" and an empty name do not.
bool isNumber(const QByteArray& text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the path names, directly or through symbolic links, an entry of this process's own
// descriptor folder (/dev/fd and /proc/self/fd both resolve to /proc/<pid>/fd). The entries there
// are links themselves, to the pipe or file the descriptor holds, so only the folder is resolved.
bool namesOwnDescriptor(QByteArray path)
{
    const QByteArray own = "/proc/" + QByteArray::number(::getpid()) + "/fd";
    // At most eight links are followed, so a loop of links ends in false.
    for (int hop = 0; hop < 8; ++hop) {
        const qsizetype slash = path.lastIndexOf('/');
        // The parent of "fd/3" is "fd", of "/x" is "/", and of a bare "x" the working folder.
        const QByteArray parent = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : path.left(slash);
        const QByteArray name = path.mid(slash + 1);
        char resolved[PATH_MAX];
        if (name.isEmpty() || ::realpath(parent.constData(), resolved) == nullptr) {
            return false;
        }
        const QByteArray folder(resolved);
        if (folder == own) {
            return isNumber(name);
        }
        // A link may lead there: /dev/stdin is one to /proc/self/fd/0.
        const QByteArray entry = (folder == "/" ? QByteArray() : folder) + '/' + name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(entry.constData(), target, sizeof target);
        if (length <= 0) {
            return false;
        }
        const QByteArray next(target, qsizetype(length));
        // A relative target counts from the folder that held the link: "../x" read in "/dev" gives
        // "/dev/../x".
        path = next.startsWith('/') ? next : folder + '/' + next;
    }
    return false;
}

RegularFile::Problem problemOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return RegularFile::Problem::missing;
    case EACCES:
    case EPERM:
        return RegularFile::Problem::denied;
    case ENXIO: // a socket, or a device with nothing behind it
        return RegularFile::Problem::notRegular;
    default:
        return RegularFile::Problem::failed;
    }
}

} // namespace

RegularFile RegularFile::open(const QString& path, Pipes pipes)
{
    const QByteArray name = QFile::encodeName(path);
    // Pipes are looked for only when the caller allows them; otherwise every FIFO is refused.
    const bool ownPipe = pipes == Pipes::ownAllowed && namesOwnDescriptor(name);
    const auto accepted = [ownPipe](const struct stat& info) {
        return S_ISREG(info.st_mode) || (ownPipe && S_ISFIFO(info.st_mode));
    };
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        return {-1, problemOf(errno)};
    }
    if (!accepted(info)) {
        return {-1, Problem::notRegular};
    }
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return {-1, problemOf(errno)};
    }
    // Owned from here on, so each early return below closes the descriptor.
    RegularFile file(descriptor, Problem::none);
    if (::fstat(descriptor, &info) != 0) {
        return {-1, Problem::failed};
    }
    if (!accepted(info)) {
        return {-1, Problem::notRegular};
    }
    // A pipe's reads wait for its writer, as a shell's would; a regular file never waits.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {-1, Problem::failed};
    }
    return file;
}

// The moved-from object is left without a descriptor, so only one of the two ever closes it.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_problem(other.m_problem)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Without this check, self-assignment would close the descriptor it keeps.
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_problem = other.m_problem;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

std::optional<QByteArray> RegularFile::read(qsizetype limit)
{
    if (m_descriptor < 0) {
        return std::nullopt;
    }
    constexpr qsizetype chunk = 64 * 1024;
    QByteArray bytes;
    // Chunks of at most 64 KiB: with a limit of 100000, the first read asks for 65536 bytes, the
    // second for at most 34464.
    while (bytes.size() < limit) {
        const qsizetype start = bytes.size();
        const qsizetype wanted = std::min(chunk, limit - start);
        bytes.resize(start + wanted);
        const ssize_t got = ::read(m_descriptor, bytes.data() + start, std::size_t(wanted));
        if (got < 0) {
            // The unfilled room is dropped before retrying, so an interrupted read leaves no stray
            // bytes.
            bytes.resize(start);
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        bytes.resize(start + qsizetype(got));
        // End of file, or a pipe whose writer has closed, ends the loop before the limit.
        if (got == 0) {
            break;
        }
    }
    return bytes;
}
