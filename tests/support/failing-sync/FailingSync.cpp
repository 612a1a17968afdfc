// Preloaded (LD_PRELOAD) into a program under test: fsync(2) and fdatasync(2) of the files inside
// the folder named by VARNOLET_FAILING_SYNC_FOLDER fail with the error named by
// VARNOLET_FAILING_SYNC_ERROR ("EIO", "ENOSPC" or "EDQUOT"), as NFS, FUSE and quota file systems
// report a write they could not keep. The folder itself, and every other file, syncs as usual.
// Both variables are read at each call, so a test sets and clears them as it goes.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int failureNamed(std::string_view name)
{
    if (name == "EIO") {
        return EIO;
    }
    if (name == "ENOSPC") {
        return ENOSPC;
    }
    if (name == "EDQUOT") {
        return EDQUOT;
    }
    return 0;
}

// The error a sync of `descriptor` is to fail with, or 0.
int failureFor(int descriptor)
{
    const char* folder = std::getenv("VARNOLET_FAILING_SYNC_FOLDER");
    const char* error = std::getenv("VARNOLET_FAILING_SYNC_ERROR");
    if (folder == nullptr || *folder == '\0' || error == nullptr) {
        return 0;
    }
    // A file made with O_TMPFILE (QSaveFile's new file) reads as "<folder>/#<inode> (deleted)".
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || std::size_t(length) >= sizeof path) {
        return 0;
    }
    const std::string inside = std::string(folder) + '/';
    return std::string_view(path, std::size_t(length)).starts_with(inside) ? failureNamed(error) : 0;
}

// The sync asked for, or its failure.
int syncOrFail(int descriptor, const char* call)
{
    if (const int error = failureFor(descriptor)) {
        errno = error;
        return -1;
    }
    return reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, call))(descriptor);
}

} // namespace

extern "C" int fsync(int descriptor)
{
    return syncOrFail(descriptor, "fsync");
}

extern "C" int fdatasync(int descriptor)
{
    return syncOrFail(descriptor, "fdatasync");
}
