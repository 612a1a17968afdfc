#pragma once

// The syncs of the files in one folder failing, through the preloaded library of
// tests/support/failing-sync (a test program runs with it in LD_PRELOAD, or hands it to a child):
// the failure of a network or quota file system that reports only at the sync that it could not
// keep a write. Cleared when the object goes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <unistd.h>

#include <cerrno>

namespace TestSupport {

class FailingSync {
public:
    static constexpr const char* folderVariable = "VARNOLET_FAILING_SYNC_FOLDER";
    static constexpr const char* errorVariable = "VARNOLET_FAILING_SYNC_ERROR";

    // `error`: "EIO", "ENOSPC" or "EDQUOT".
    FailingSync(const QString& folder, const QByteArray& error)
    {
        qputenv(folderVariable, QFile::encodeName(folder));
        qputenv(errorVariable, error);
    }
    ~FailingSync()
    {
        qunsetenv(folderVariable);
        qunsetenv(errorVariable);
    }
    FailingSync(const FailingSync&) = delete;
    FailingSync& operator=(const FailingSync&) = delete;

    // Whether this process runs with the library: a sync of a file in `folder` fails.
    static bool preloaded(const QString& folder)
    {
        const FailingSync failing(folder, "EIO");
        QTemporaryFile file(folder + QStringLiteral("/sync-check-XXXXXX"));
        return file.open() && ::fdatasync(int(file.handle())) != 0 && errno == EIO;
    }
};

} // namespace TestSupport
