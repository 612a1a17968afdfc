#include "SystemSettings.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace SystemSettings {

void open(const QString& anchor)
{
    Q_UNUSED(anchor);
}

QString folderToShow(const QString& databasePath)
{
    QString folder = QFileInfo(databasePath).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return folder;
}

void fullDiskAccess(const QString& databasePath)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folderToShow(databasePath)));
}

} // namespace SystemSettings
