#pragma once

#include <QString>

// What stands in for the system settings' privacy panes. Linux has no Full Disk Access or
// Accessibility panes, so opening a pane does nothing; for a database the application cannot read,
// the file manager shows the folder that should hold it, so the user can check the file and its
// permissions.
namespace SystemSettings {

// Opens a privacy pane by its anchor ("Privacy_AllFiles", "Privacy_Accessibility"): absent here.
void open(const QString& anchor);

// Shows the folder that holds `databasePath` in the file manager.
void fullDiskAccess(const QString& databasePath);

// The folder fullDiskAccess() shows: the database's folder, or its nearest existing ancestor when
// the folder is missing (a home without ~/Library, for example).
QString folderToShow(const QString& databasePath);

} // namespace SystemSettings
