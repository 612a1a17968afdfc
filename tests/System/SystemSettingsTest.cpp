#include "System/SystemSettings.h"

#include "QtPrinters.h"
#include "TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// "Show Folder" for a database that cannot be opened: the folder that should hold it, or the
// nearest one that exists when the whole path is missing (the usual case for ~/Library on Linux).
TEST(SystemSettings, ShowsTheDatabaseFolderOrItsNearestExistingAncestor)
{
    TempHome home;
    QDir(home.path()).mkpath("Library/Messages");
    const struct {
        const char* name;
        QString database;
        QString shown;
    } cases[] = {
        {"existing folder", home.filePath("Library/Messages/chat.db"), home.filePath("Library/Messages")},
        {"missing folder", home.filePath("Library/Mail/V10/MailData/Envelope Index"),
         home.filePath("Library")},
        {"missing tree", home.filePath("Nothing/Here/chat.db"), home.path()},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(SystemSettings::folderToShow(row.database), row.shown) << row.name;
    }
}

} // namespace
